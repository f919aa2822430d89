#include "support/Trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Clock.h"

namespace {

class TraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = std::filesystem::temp_directory_path() / ("orvane-trace-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(path);
  }
  void TearDown() override {
    Trace::Close();
    SetNowOverride({});
    std::filesystem::remove(path);
  }
  std::vector<std::string> Lines() const {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  std::filesystem::path path;
};

TEST_F(TraceFile, LinesAreStampedAppendedAndWholeWithoutBuffering) {
  SetNowOverride([] { return EncodeDateTime(2026, 12, 8, 9, 41, 7, 215); });
  std::ofstream(path) << "earlier run\n";
  Trace::Line("before opening");  // off: goes nowhere
  ASSERT_TRUE(Trace::Open(path.string()));
  EXPECT_TRUE(Trace::Enabled());
  Trace::Line("> %info");
  // Readable at once, as after a kill: nothing waits in a buffer.
  EXPECT_EQ(Lines().back(), "2026-12-08 09:41:07.215 > %info");
  Trace::Line("< odd\r\nline");
  Trace::Close();
  Trace::Line("after closing");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"earlier run", "2026-12-08 09:41:07.215 > %info",
                                               "2026-12-08 09:41:07.215 < odd\\r\\nline"}));
}

TEST_F(TraceFile, ANewFileIsPrivateAndAFailedOpenSaysWhy) {
  ASSERT_TRUE(Trace::Open(path.string()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  std::string error;
  EXPECT_FALSE(Trace::Open("/nonexistent-folder/trace.log", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(Trace::Enabled());  // the earlier file stays in use
}

TEST_F(TraceFile, ThreadsNeverInterleaveWithinALine) {
  ASSERT_TRUE(Trace::Open(path.string()));
  constexpr int kThreads = 4, kLines = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) Trace::Line("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(200, 'x'));
    });
  for (auto& writer : writers) writer.join();
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  const std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (thread \d line \d+) x{200})");
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
    seen.insert(match[1]);
  }
  EXPECT_EQ(seen.size(), lines.size());
}

TEST(TraceUrl, SecretsAreMasked) {
  struct Row {
    const char* url;
    const char* traced;
  } const rows[] = {
      {"https://api.example/v1/gateways?account=42", "https://api.example/v1/gateways?account=42"},
      {"https://api.example/token?key=abc&account=42", "https://api.example/token?key=***&account=42"},
      {"https://api.example/x?api_key=1&Secret=2&user_password=3&access_token=4&n=5#frag",
       "https://api.example/x?api_key=***&Secret=***&user_password=***&access_token=***&n=5#frag"},
      {"https://user:pass@api.example/a?x", "https://***@api.example/a?x"},
      {"https://api.example/a@b", "https://api.example/a@b"},  // an @ in the path is no user information
      {"https://api.example/?key", "https://api.example/?key"},  // a name without a value has nothing to hide
  };
  for (const Row& row : rows) EXPECT_EQ(Trace::MaskedUrl(row.url), row.traced) << row.url;
}

TEST_F(TraceFile, ARequestIsOneLineWithStatusAndTime) {
  SetNowOverride([] { return EncodeDateTime(2026, 1, 2, 3, 4, 5, 6); });
  Trace::TraceRequest("GET", "https://a/x?token=t", 200, 12);  // off: nothing
  ASSERT_TRUE(Trace::Open(path.string()));
  Trace::TraceRequest("POST", "https://a/x?token=t", 201, 143);
  Trace::TraceRequest("GET", "https://a/y", 0, 15000);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"2026-01-02 03:04:05.006 HTTP POST https://a/x?token=*** -> 201 (143 ms)",
                                               "2026-01-02 03:04:05.006 HTTP GET https://a/y -> no answer (15000 ms)"}));
}

}  // namespace
