// The updater's terminal window: plain lines on a pipe, a block redrawn in
// place on a pseudo-terminal, and the user's Ctrl-C.
#include "updater/TerminalWindow.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "osx/Terminal.h"

namespace {

// Everything readable from fd within ms.
std::string drain(int fd, int ms) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string out;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return out;
}

template <class Predicate>
bool waitFor(Predicate done) {
  for (int i = 0; i < 500 && !done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  std::string readAll() {
    close(fds[1]);
    fds[1] = -1;
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;) out.append(buf, size_t(n));
    return out;
  }
  int fds[2];
};

// The calls a download and then a jar installation make, as the tasks make
// them.
void downloadThenInstall(Window& w) {
  w.setStatusText("Downloading launcher");  // before show: not shown yet
  w.show();
  w.setDetailText("");
  w.setIndeterminate(false);
  for (int percent : {5, 8, 12, 47, 49, 100}) {
    w.setProgress(percent);
    w.setDetailText(std::to_string(percent) + " of 100");
  }
  w.setStatusText("Downloading launcher");  // the next attempt: same status
  w.setProgress(3);
  w.setDetailText("3 of 100");
  w.setIndeterminate(true);
  w.setStatusText("Unpacking launcher");
  w.setDetailText("");
  w.setProgress(100);
}

TEST(TerminalWindow, ElsewhereWritesStatusChangesAndEachTenth) {
  Pipe out;
  {
    osx::Terminal terminal(out.fds[1]);
    ASSERT_FALSE(terminal.isTerminal());
    TerminalWindow window(nullptr, terminal);
    downloadThenInstall(window);
  }
  EXPECT_EQ(out.readAll(),
            "Downloading launcher\n"
            "  5%  5 of 100\n"
            "  12%  12 of 100\n"
            "  47%  47 of 100\n"
            "  100%  100 of 100\n"
            "  3%  3 of 100\n"
            "Unpacking launcher\n");
}

TEST(TerminalWindow, ShowsNothingBeforeShow) {
  Pipe out;
  {
    osx::Terminal terminal(out.fds[1]);
    TerminalWindow window(nullptr, terminal);
    window.setStatusText("Setting up runtime");
    window.setProgress(50);
    window.setDetailText("x");
  }
  EXPECT_EQ(out.readAll(), "");
}

struct PseudoTerminal {
  PseudoTerminal(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  }
  ~PseudoTerminal() {
    close(slave);
    close(master);
  }
  int master = -1, slave = -1;
};

TEST(TerminalWindow, OnATerminalRedrawsThreeLinesInPlace) {
  PseudoTerminal pty(60);
  osx::Terminal terminal(pty.slave);
  ASSERT_TRUE(terminal.isTerminal());
  EXPECT_EQ(terminal.width(), 60);
  TerminalWindow window(nullptr, terminal);
  window.show();
  window.setStatusText("Downloading launcher");
  window.setDetailText("0.42 / 1.00 MB");
  window.setProgress(42);
  std::string out = drain(pty.master, 200);
  // The bar has 50 cells at this width; 42 percent fill 21 of them.
  std::string bar = "[" + std::string(21, '#') + std::string(29, ' ') + "] 42%";
  EXPECT_NE(out.find(bar), std::string::npos) << out;
  EXPECT_NE(out.find("Downloading launcher"), std::string::npos);
  EXPECT_NE(out.find("0.42 / 1.00 MB"), std::string::npos);
  EXPECT_NE(out.find("\x1b[3A"), std::string::npos) << "no redraw in place";
}

TEST(TerminalWindow, OnATerminalCutsLongLinesAndMovesTheIndeterminateMarker) {
  PseudoTerminal pty(40);
  osx::Terminal terminal(pty.slave);
  TerminalWindow window(nullptr, terminal);
  window.show();
  std::string longStatus(100, 's');
  window.setStatusText(longStatus);
  window.setIndeterminate(true);
  std::string out = drain(pty.master, 700);
  EXPECT_NE(out.find(std::string(39, 's')), std::string::npos);
  EXPECT_EQ(out.find(std::string(40, 's')), std::string::npos);
  // While nothing else happens the marker keeps moving.
  std::set<size_t> positions;
  for (size_t at = out.find("<=>"); at != std::string::npos; at = out.find("<=>", at + 1)) {
    size_t lineStart = out.rfind('[', at);
    positions.insert(at - lineStart);
  }
  EXPECT_GE(positions.size(), 2u) << out;
}

// Stepping aside (before a message box) leaves the block alone: the marker
// stops, and the next change draws a new block instead of moving up over
// what was written below the old one.
TEST(TerminalWindow, SteppingAsideStopsDrawingOverLaterOutput) {
  PseudoTerminal pty(60);
  osx::Terminal terminal(pty.slave);
  TerminalWindow window(nullptr, terminal);
  window.show();
  window.setStatusText("Unpacking launcher");
  window.setIndeterminate(true);
  drain(pty.master, 300);
  window.stepAside();
  drain(pty.master, 50);
  EXPECT_EQ(drain(pty.master, 400), "");
  window.setStatusText("Downloading launcher");
  std::string next = drain(pty.master, 100);
  EXPECT_NE(next.find("Downloading launcher"), std::string::npos);
  EXPECT_EQ(next.rfind("\x1b[3A", next.find("Downloading launcher")), std::string::npos) << next;
}

// The screen a terminal shows after out: the cursor moves (carriage
// return, line feed, ESC[nA up) and line erasing (ESC[2K) the window uses.
std::vector<std::string> screenAfter(const std::string& out) {
  std::vector<std::string> lines(1);
  size_t row = 0, column = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      if (++row == lines.size()) lines.emplace_back();
    } else if (c == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      size_t end = out.find_first_of("AK", i + 2);
      if (end == std::string::npos) break;
      int n = std::atoi(out.substr(i + 2, end - i - 2).c_str());
      if (out[end] == 'A') row -= std::min(row, size_t(n > 0 ? n : 1));
      if (out[end] == 'K') lines[row].clear();
      i = end;
    } else {
      if (lines[row].size() < column) lines[row].resize(column, ' ');
      lines[row].replace(column, 1, 1, c);
      ++column;
    }
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Before the application starts again the block is erased, and what the
// restarted program writes takes its place instead of following it.
TEST(TerminalWindow, ClearingErasesTheBlockForTheNextProgram) {
  PseudoTerminal pty(60);
  osx::Terminal terminal(pty.slave);
  TerminalWindow window(nullptr, terminal);
  terminal.write("before\n");
  window.show();
  window.setStatusText("Downloading launcher");
  window.setDetailText("0.42 / 1.00 MB");
  window.setProgress(42);
  window.setIndeterminate(true);
  std::string out = drain(pty.master, 300);
  window.clear();
  terminal.write("restarted\n");
  out += drain(pty.master, 400);
  EXPECT_EQ(screenAfter(out), (std::vector<std::string>{"before", "restarted"})) << out;
}

TEST(Terminal, DeliversInterruptsToItsHandlerUntilRemoved) {
  Pipe out;
  osx::Terminal terminal(out.fds[1]);
  std::atomic<int> seen{0};
  terminal.setOnInterrupt([&] { ++seen; });
  raise(SIGINT);
  EXPECT_TRUE(waitFor([&] { return seen == 1; }));
  raise(SIGINT);
  EXPECT_TRUE(waitFor([&] { return seen == 2; }));
  terminal.setOnInterrupt(nullptr);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(TerminalWindow, FirstInterruptClosesTheWindowSecondEndsTheProgram) {
  Pipe out;
  osx::Terminal terminal(out.fds[1]);
  TerminalWindow window(nullptr, terminal);
  int closes = 0;
  window.setOnClose([&] { ++closes; });
  window.interrupt();
  EXPECT_EQ(closes, 1);
  EXPECT_EXIT(window.interrupt(), ::testing::ExitedWithCode(130), "");
}

}  // namespace
