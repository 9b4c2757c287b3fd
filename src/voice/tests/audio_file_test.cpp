// Duration estimates over small header fixtures, reading only regular files, the data URL.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <variant>

#include "bridge_test_support.hpp"
#include "voice/audio_file.hpp"

namespace {

using voice::AudioFormat;

// Builds the start of a WAV file with the fields in little-endian order. `data_size` is only
// written into the header, and by default no sample bytes follow, so a right estimate must come
// from the header and not from the content's length. `total` must be at least 44, because the last
// field ends at byte 43; the short-file case therefore cuts a full header with substr.
std::string wav_header(unsigned channels, unsigned rate, unsigned bits, unsigned data_size, std::size_t total = 44) {
  std::string b(total, '\0');
  b.replace(0, 4, "RIFF");
  auto put16 = [&](std::size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::size_t at, unsigned v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  // The byte rate at 28 and the block size at 32 stay zero, so the expected seconds follow from
  // these four fields alone: 32000 / (8000 * 2 channels * 2 bytes) = 1.0.
  put16(22, channels);
  put32(24, rate);
  put16(34, bits);
  put32(40, data_size);
  return b;
}

// `size` bytes of zeros with these bytes at `at`.
std::string bytes_at(std::size_t size, std::size_t at, std::string_view head) {
  std::string b(size, '\0');
  // Overwrites in place, so the length stays `size` as long as `head` fits. A plain literal passed
  // as `head` ends at its first zero byte, which does no harm where zeros follow anyway; a head
  // with more bytes after a zero needs a std::string with an explicit length.
  b.replace(at, head.size(), head);
  return b;
}

struct DurationCase {
  std::string name;
  std::string content;
  double seconds;
  AudioFormat format;
};
// GoogleTest prints a failing parameter through this function; without it the message would dump
// the struct, whose content may be a megabyte.
void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }

class Duration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(Duration, FromTheHeader) {
  const auto& c = GetParam();
  const auto estimate = voice::estimate_duration(c.content);
  EXPECT_DOUBLE_EQ(estimate.seconds, c.seconds);
  EXPECT_EQ(estimate.format, c.format);
}

// The length is given because the literal holds zero bytes. The last four bytes carry seven bits
// each: 2 * 128 + 1 = 257.
const std::string kId3 = std::string("ID3\x04\x00\x00\x00\x00\x02\x01", 10);  // tag size 257

// The MP3 expectations are whole content length * 8 / bit rate: 1000000 bytes give 62.5 s at the
// fallback of 128000 and 100 s at 80000. The tag is not subtracted: Id3SkipsItsTag expects 500 s
// from all 1000000 bytes at 16000, while the sync inside its tag would give 100 s. An unknown
// format gives a flat 30 s whatever its size.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Duration,
    ::testing::Values(
        DurationCase{"WavOneSecond", wav_header(2, 8000, 16, 32000), 1.0, AudioFormat::wav},
        DurationCase{"WavHalfSecondWithData", wav_header(1, 16000, 8, 8000, 8044), 0.5, AudioFormat::wav},
        DurationCase{"WavNoChannels", wav_header(0, 8000, 16, 32000), 0.0, AudioFormat::wav},
        DurationCase{"WavNoBits", wav_header(2, 8000, 0, 32000), 0.0, AudioFormat::wav},
        DurationCase{"ShortRiff43Bytes", wav_header(2, 8000, 16, 32000, 44).substr(0, 43), 30.0, AudioFormat::unknown},
        DurationCase{"ThreeBytes", std::string("\xFF\xFB\x90", 3), 30.0, AudioFormat::unknown},
        DurationCase{"Mpeg1Layer3At128", bytes_at(1000000, 0, "\xFF\xFB\x90"), 62.5, AudioFormat::mp3},
        DurationCase{"Mpeg2Layer3At80", bytes_at(1000000, 0, "\xFF\xF3\x90"), 100.0, AudioFormat::mp3},
        DurationCase{"Mpeg25Layer3At80", bytes_at(1000000, 0, "\xFF\xE3\x90"), 100.0, AudioFormat::mp3},
        DurationCase{"ReservedVersionFallsBack", bytes_at(1000000, 0, "\xFF\xEB\x90"), 62.5, AudioFormat::mp3},
        DurationCase{"FreeBitrateFallsBack", bytes_at(16000, 0, "\xFF\xFB\x00"), 1.0, AudioFormat::mp3},
        // The first sync decides even when a Layer III header follows.
        DurationCase{"LayerTwoFirstFallsBack", bytes_at(1000000, 0, std::string("\xFF\xFD\x90\x00\xFF\xF3\x90", 7)),
                     62.5, AudioFormat::mp3},
        // The scan starts after the tag (257 + 10 = 267): a sync inside the tag is not looked at.
        DurationCase{"Id3SkipsItsTag",
                     bytes_at(1000000, 0, kId3 + std::string("\xFF\xF3\x90", 3)).replace(267, 3, "\xFF\xF3\x20"),
                     1000000 * 8 / 16000.0, AudioFormat::mp3},
        DurationCase{"Id3PastTheEndFallsBack", bytes_at(200, 0, kId3), 200 * 8 / 128000.0, AudioFormat::mp3},
        DurationCase{"Unknown", std::string(5000, 'x'), 30.0, AudioFormat::unknown}));

TEST(Duration, UnknownFormatLogsItsLine) {
  // The capture has to exist before the call, since the log line is the only thing this test looks
  // at.
  bridge::testing::LogCapture log;
  (void)voice::estimate_duration("OggS....");
  EXPECT_TRUE(log.contains("[play_audio_native] Unknown audio format, estimating 30s duration"));
}

TEST(AudioPath, RelativeJoinsTheBackendFolderAbsoluteStays) {
  EXPECT_EQ(voice::resolve_audio_path("audio/x.wav", "/opt/backend"), "/opt/backend/audio/x.wav");
  EXPECT_EQ(voice::resolve_audio_path("/tmp/y.mp3", "/opt/backend"), "/tmp/y.mp3");
  // The dot segments may stay here because SpeechFolders::learn resolves the path it is given
  // before it records the folder.
  EXPECT_EQ(voice::resolve_audio_path("../up.wav", "/opt/backend"), "/opt/backend/../up.wav");  // not normalised
}

TEST(AudioRead, RegularFilesOnly) {
  bridge::testing::TempDir dir;
  const auto file = dir.path() / "a.wav";
  // The temporary stream is closed at the end of the statement, so the four bytes are on disk
  // before the read. They equal the bound of 4, which is therefore inclusive.
  std::ofstream(file) << "RIFF";
  auto read = voice::read_audio_file(file, 4);
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_EQ(std::get<std::string>(read), "RIFF");

  auto missing = voice::read_audio_file(dir.path() / "none.wav", 4);
  ASSERT_TRUE(std::holds_alternative<voice::ReadError>(missing));
  EXPECT_EQ(std::get<voice::ReadError>(missing).kind, voice::ReadFailure::missing);

  // A FIFO with no writer would block a plain open for ever: it is refused at once (the bound is
  // generous, so a busy machine cannot fail it).
  const auto fifo = dir.path() / "pipe.wav";
  // The .wav name and the owner's read permission leave the file's type as the only ground for
  // refusal.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  auto from_fifo = voice::read_audio_file(fifo, 4);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_TRUE(std::holds_alternative<voice::ReadError>(from_fifo));
  EXPECT_EQ(std::get<voice::ReadError>(from_fifo).kind, voice::ReadFailure::unreadable);
  EXPECT_EQ(std::get<voice::ReadError>(from_fifo).text, "not a regular file");

  // A device that never reaches an end and a directory: neither may be judged by a size or by
  // reading until the end.
  for (const char* other : {"/dev/zero", "/tmp"}) {
    auto r = voice::read_audio_file(other, 4);
    ASSERT_TRUE(std::holds_alternative<voice::ReadError>(r)) << other;
    EXPECT_EQ(std::get<voice::ReadError>(r).text, "not a regular file") << other;
  }
}

TEST(AudioRead, AFileAboveTheBoundIsNotRead) {
  bridge::testing::TempDir dir;
  const auto file = dir.path() / "a.wav";
  std::ofstream(file) << "RIFFx";
  auto read = voice::read_audio_file(file, 4);
  ASSERT_TRUE(std::holds_alternative<voice::ReadError>(read));
  EXPECT_EQ(std::get<voice::ReadError>(read).kind, voice::ReadFailure::too_large);
  EXPECT_EQ(std::get<voice::ReadError>(read).text, "5 bytes");
  // The same five bytes pass once the bound is 5, so the refusal above came from the bound alone.
  EXPECT_TRUE(std::holds_alternative<std::string>(voice::read_audio_file(file, 5)));
}

// The ending is compared with its case: .WAV gets the MPEG type, although is_audio_file_name
// accepts either case. The last sample has an explicit length so that its zero byte is encoded
// too, and its "/" shows the standard base64 alphabet.
TEST(AudioDataUrl, MimeFromTheArgumentsEnding) {
  EXPECT_EQ(voice::audio_data_url("out/a.wav", "abc"), "data:audio/wav;base64,YWJj");
  EXPECT_EQ(voice::audio_data_url("out/a.WAV", "ab"), "data:audio/mpeg;base64,YWI=");
  EXPECT_EQ(voice::audio_data_url("out/a.mp3", std::string("\xFF\x00", 2)), "data:audio/mpeg;base64,/wA=");
}

}  // namespace
