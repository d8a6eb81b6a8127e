/*
 * Turns errno values into the program's failures through one switch, in which several causes can
 * share a failure and an unlisted number becomes a device I/O error.
 */
#include "fs/errors.h"

#include <cerrno>

namespace colvane {

Error error_from_errno(int error_number) {
  switch (error_number) {
    case 0: return Error::none;
    case ENOENT: return Error::file_not_found;
    case ENOTDIR: return Error::path_not_found;
    case EACCES:
    case EROFS:
    case EISDIR: return Error::access_error;
    case EPERM:
    case ETXTBSY: return Error::permission_denied;
    case EMFILE:
    case ENFILE: return Error::too_many_files;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Error::disk_full;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return Error::bad_file_name;
    case ENOMEM: return Error::out_of_memory;
    case EEXIST:
    case EBUSY: return Error::file_already_open;
    default: return Error::device_io_error;
  }
}

// Call this straight after the failed call, since a later library call may overwrite errno.
Error last_error() { return error_from_errno(errno); }

}  // namespace colvane
