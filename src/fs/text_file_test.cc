/*
 * Runs the line reader, the whole-file reader and the buffered writer against real files and
 * compares exact bytes. Reading tests write the input first, then open it and pull lines until
 * none is left. Writing tests create an output, add lines or pieces, close it and only then read
 * the file back, since a written line may still sit in the buffer. Failures are compared as Error
 * values, along with whether the descriptor was left open.
 */
#include "fs/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "scratch_dir.h"

namespace colvane {
namespace {

using TextFileTest = ScratchDirTest;

// The end of the text is `Error::none` with `got` false, so `error` tells a clean end from a
// failed read. After a failure the lines read so far are still returned. Each line is copied into
// a string before the next read.
std::vector<std::string> read_lines(const std::string& path, Error& error) {
  InputFile file;
  std::vector<std::string> lines;
  error = open_input(path, file);
  if (error != Error::none) return lines;
  std::string_view line;
  bool got = false;
  while ((error = read_line(file, line, got)) == Error::none && got) lines.emplace_back(line);
  close_input(file);
  EXPECT_FALSE(file.fd.is_open());
  return lines;
}

TEST_F(TextFileTest, ReadsLinesAcrossBlocks) {
  // Lines of varied length, so that line ends fall at and around the block
  // boundaries, CR and LF split between two reads among them.
  std::string text;
  std::vector<std::string> expected;
  for (std::size_t i = 0; text.size() < 3 * kReadBlock; ++i) {
    expected.push_back(std::string(i % 997, static_cast<char>('A' + i % 26)));
    text += expected.back() + "\r\n";
  }
  // "LAST" has no line end after it and must still come back as a line.
  write_file("IN.BAS", text + "LAST");
  expected.push_back("LAST");
  Error error = Error::none;
  EXPECT_EQ(read_lines("IN.BAS", error), expected);
  EXPECT_EQ(error, Error::none);
}

TEST_F(TextFileTest, ReadsALineLongerThanABlock) {
  std::string long_line(2 * kReadBlock + 3, 'x');
  // The 0x1A byte ends the text, so "after" must not be returned. It is a literal of its own
  // because its "a" and "f" would otherwise be read as further digits of the hex escape.
  write_file("IN.BAS", long_line + "\r\nB\r\n\x1A" + "after");
  Error error = Error::none;
  std::vector<std::string> expected = {long_line, "B"};
  EXPECT_EQ(read_lines("IN.BAS", error), expected);
}

TEST_F(TextFileTest, OpensOnlyFilesAndDevices) {
  ASSERT_EQ(mkdir("DIR", 0755), 0);
  InputFile file;
  // A directory is reported just as a missing name is, and leaves no descriptor open.
  EXPECT_EQ(open_input("DIR", file), Error::file_not_found);
  EXPECT_FALSE(file.fd.is_open());
  EXPECT_EQ(open_input("NONE", file), Error::file_not_found);
  EXPECT_EQ(open_input("NODIR/NONE", file), Error::file_not_found);
  Error error = Error::none;
  EXPECT_TRUE(read_lines("/dev/null", error).empty());
  EXPECT_EQ(error, Error::none);
}

TEST_F(TextFileTest, OpenInputSetsTheFileId) {
  write_file("IN.BAS", "x");
  InputFile file;
  ASSERT_EQ(open_input("IN.BAS", file), Error::none);
  FileId id;
  bool exists = false;
  ASSERT_EQ(identify_file("IN.BAS", id, exists), Error::none);
  EXPECT_EQ(file.id, id);
  close_input(file);
}

TEST_F(TextFileTest, ReadsAWholeFile) {
  // The length is given because the text holds a NUL, at which a plain literal would stop after 3
  // bytes. "C" stands apart so that it is not taken as a hex digit.
  std::string text(
      "A\r\n\0B\x1A"
      "C",
      7);
  write_file("CONTROL.CTL", text);
  std::string got;
  ASSERT_EQ(read_whole_file("CONTROL.CTL", got), Error::none);
  EXPECT_EQ(got, text);  // raw: the reader of the text decides what bytes mean
  std::string big(kReadBlock * 2 + 1, 'z');
  write_file("BIG", big);
  // `got` still holds the first file's text, so this also shows that a read replaces it rather
  // than adding to it.
  ASSERT_EQ(read_whole_file("BIG", got), Error::none);
  EXPECT_EQ(got, big);
  ASSERT_EQ(mkdir("DIR", 0755), 0);
  EXPECT_EQ(read_whole_file("DIR", got), Error::file_not_found);
  EXPECT_EQ(read_whole_file("NONE", got), Error::file_not_found);
}

TEST_F(TextFileTest, WritesLinesWithBlanksAndCrLf) {
  // The old text is 21 bytes and the new output 17, so without truncation 4 old bytes would remain
  // at the end.
  write_file("OUT.BAS", "old text that must go");
  OutputFile out;
  ASSERT_EQ(create_output("OUT.BAS", out), Error::none);
  ASSERT_EQ(write_line(out, 3, "PRINT"), Error::none);
  ASSERT_EQ(write_line(out, 0, ""), Error::none);
  ASSERT_EQ(write_line(out, 0, "END"), Error::none);
  ASSERT_EQ(close_output(out), Error::none);
  EXPECT_FALSE(out.fd.is_open());
  // Closing an output that is already closed succeeds.
  EXPECT_EQ(close_output(out), Error::none);
  EXPECT_EQ(read_file("OUT.BAS"), "   PRINT\r\n\r\nEND\r\n");
}

TEST_F(TextFileTest, UsesOneBufferForLinesOfAnyLength) {
  OutputFile out;
  ASSERT_EQ(create_output("OUT.BAS", out), Error::none);
  // The address is compared again after all the writes: a buffer that had grown or been replaced
  // would most likely have moved.
  const char* buffer = out.buffer.data();
  std::string expected;
  std::string long_text(kWriteBlock + 10, 'L');
  for (std::size_t i = 0; i < 40000; ++i) {
    std::string text(i % 50, 'a');
    ASSERT_EQ(write_line(out, i % 7, text), Error::none);
    expected += std::string(i % 7, ' ') + text + "\r\n";
    // True for i = 5, 10005, 20005 and 30005. Indent and text each fill a block or more, so
    // neither part fits the buffer whole.
    if (i % 10000 == 5) {
      ASSERT_EQ(write_line(out, kWriteBlock, long_text), Error::none);
      expected += std::string(kWriteBlock, ' ') + long_text + "\r\n";
    }
  }
  EXPECT_EQ(out.buffer.data(), buffer);
  EXPECT_EQ(out.buffer.size(), kWriteBlock);
  ASSERT_EQ(sync_output(out), Error::none);
  ASSERT_EQ(close_output(out), Error::none);
  // A plain comparison, so that a mismatch does not print more than a megabyte of text.
  EXPECT_TRUE(read_file("OUT.BAS") == expected);
}

// Pieces in order after what is buffered, empty ones and more pieces than
// one call takes among them.
TEST_F(TextFileTest, WritesPiecesAfterTheBuffer) {
  OutputFile out;
  ASSERT_EQ(create_output("OUT.BAS", out), Error::none);
  ASSERT_EQ(write_line(out, 1, "A"), Error::none);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 150; ++i) {
    // Every third piece is empty; the others grow with i, from 1000 bytes at i = 1 to 149000 at i
    // = 149.
    texts.emplace_back(i % 3 == 0 ? 0 : i * 1000, static_cast<char>('a' + i % 26));
  }
  std::vector<std::string_view> pieces(texts.begin(), texts.end());
  ASSERT_EQ(write_output_pieces(out, pieces.data(), pieces.size()), Error::none);
  ASSERT_EQ(close_output(out), Error::none);
  std::string expected = " A\r\n";
  for (const std::string& text : texts) expected += text;
  EXPECT_TRUE(read_file("OUT.BAS") == expected);
}

TEST_F(TextFileTest, CreateFailures) {
  ASSERT_EQ(mkdir("DIR", 0755), 0);
  OutputFile out;
  EXPECT_EQ(create_output("DIR", out), Error::access_error);
  EXPECT_FALSE(out.fd.is_open());
  EXPECT_EQ(create_output("NODIR/OUT", out), Error::file_not_found);
  // `out` was never opened successfully, and closing it is still no error.
  EXPECT_EQ(close_output(out), Error::none);
}

TEST_F(TextFileTest, AFullDeviceIsDiskFull) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  OutputFile out;
  ASSERT_EQ(create_output("/dev/full", out), Error::none);
  ASSERT_EQ(write_line(out, 0, "X"), Error::none);  // still buffered
  // The device refuses every write for lack of space, so the failure shows only when closing
  // writes out the buffered line.
  EXPECT_EQ(close_output(out), Error::disk_full);
  ASSERT_EQ(create_output("/dev/full", out), Error::none);
  const std::string_view pieces[] = {"", "Y"};
  EXPECT_EQ(write_output_pieces(out, pieces, 2), Error::disk_full);
  // The failed pieces leave nothing behind for the close to write, so it succeeds.
  EXPECT_EQ(close_output(out), Error::none);
  EXPECT_FALSE(out.fd.is_open());
}

}  // namespace
}  // namespace colvane
