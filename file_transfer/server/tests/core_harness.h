// The server's logic on a bench: CHoxleyDlg with a host and a link of the
// test's own. Posted messages, slot ticks and the node's packets wait in
// queues that pump() works off in order; time is a manual clock that tick()
// moves on by 100 ms; the link hands every packet the server sends to a
// simulated node's file transfer (or to nothing) and queues its answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "config_control/malvordata/kestra_data.h"
#include "configurator/common/config_schema.h"
#include "configurator/common/install_settings.h"
#include "file_transfer/server/common/hoxley_dlg.h"
#include "file_transfer/server/common/server_messages.h"
#include "outside/link_control/link_errors.h"
#include "platform/clock/clock.h"
#include "platform/db/db.h"
#include "platform/settings/settings.h"
#include "platform/values/convert.h"
#include "testing/nemsim/file_transfer.h"

namespace vor::hoxley::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kClientWindow = 99;

struct Notice {
  std::uint32_t msg;
  std::int64_t wParam;
  friend bool operator==(const Notice&, const Notice&) = default;
};

inline fs::path scratch() {
  const char* base = std::getenv("VOR_TEST_SCRATCH");
  return base ? fs::path(base) : fs::temp_directory_path();
}

// The install folder the server finds through the machine hive.
inline std::string scratchInstall() {
  const fs::path install = scratch() / "install";
  fs::create_directories(install / "Bin");
  settings::Key key;
  settings::Key::create(settings::HKLM, install::kInstallPathKey, settings::KEY_ALL_ACCESS, key);
  key.setString(install::kInstallPathValue, install.string() + "/");
  return install.string() + "/";
}

// The executive as the server's configuration control reaches it: every
// call, a line each, into `calls`.
class RecordingExecutive : public kestra::ExecutiveConnection {
 public:
  explicit RecordingExecutive(std::vector<std::string>& calls) : calls_(calls) {}
  void LogMessageToExecutive(const std::string& message, std::int32_t number) override {
    calls_.push_back("LogMessageToExecutive " + message + " " + std::to_string(number));
  }
  void SetAutoModecleared() override { calls_.push_back("SetAutoModecleared"); }

 private:
  std::vector<std::string>& calls_;
};

class Harness : public ServerHost, public NodeLink {
 public:
  explicit Harness(std::vector<nemsim::ZepVolume> volumes = {}, std::vector<nemsim::MemoryDevice> memory = {})
      : installFolder(scratchInstall()), node(std::move(volumes), std::move(memory)), dlg(*this, *this, config, clock) {}

  // ---- what the test drives ----

  void init(const std::string& commandLine = "") {
    dlg.OnInitDialog(commandLine);
    pump();
  }
  // StartFileTransfer, the setters, then SetValidateandConnect.
  void request(const std::function<void(ServerRequest&)>& set) {
    ServerRequest& r = dlg.request();
    r.ClientWindow = kClientWindow;
    r.NoticesEnabled = true;
    set(r);
    postSelf(WM_FT_START_REQUEST);
    pump();
  }
  void pump() {
    for (int guard = 0; guard < 1000000; ++guard) {
      if (!posted.empty()) {
        const auto m = posted.front();
        posted.pop_front();
        if (m.msg == WM_CLOSE) {
          dlg.OnClose();
          closed = true;
        } else {
          dlg.WindowProc(m.msg, m.wParam, m.lParam);
        }
        continue;
      }
      std::function<void()> job;
      {
        std::lock_guard lk(jobsMutex);
        if (!jobs.empty()) {
          job = std::move(jobs.front());
          jobs.pop_front();
        }
      }
      if (job) {
        job();
        continue;
      }
      if (!incoming.empty()) {
        dlg.OnDataAvailable();
        continue;
      }
      return;
    }
    ADD_FAILURE() << "the server never came to rest";
  }
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock.advance(std::chrono::milliseconds(100));
      pump();
    }
  }
  // Ticks until `done` holds; false when it did not within `most` ticks.
  bool tickUntil(const std::function<bool()>& done, int most = 20000) {
    for (int i = 0; i < most && !done(); ++i) tick();
    return done();
  }
  bool ended() const { return std::find(notices.begin(), notices.end(), Notice{WM_FT_REQUEST_ENDED, 0}) != notices.end(); }
  std::vector<std::uint32_t> noticeNumbers() const {
    std::vector<std::uint32_t> out;
    for (const auto& n : notices) out.push_back(n.msg);
    return out;
  }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // The packets the server sent with this letter and phase.
  std::vector<Bytes> sentPackets(char letter, char phase) const {
    std::vector<Bytes> out;
    for (const auto& p : sent)
      if (p.size() >= 2 && p[0] == letter && p[1] == phase) out.push_back(p);
    return out;
  }

  // ---- ServerHost ----

  std::uint32_t selfWindow() const override { return 7; }
  void postSelf(std::uint32_t msg, std::int64_t wParam = 0, std::int64_t lParam = 0) override {
    posted.push_back({msg, wParam, lParam});
  }
  void runLater(std::function<void()> job) override {
    std::lock_guard lk(jobsMutex);
    jobs.push_back(std::move(job));
  }
  void postTo(std::uint32_t window, std::uint32_t msg, std::int64_t wParam, std::int64_t) override {
    EXPECT_EQ(window, kClientWindow);
    notices.push_back({msg, wParam});
  }
  bool createMessageLog(std::string& failure) override {
    if (!logServer) failure = logFailure;
    return logServer;
  }
  bool logMessage(const std::string& line, std::string& failure) override {
    if (!logServer) {
      failure = logFailure;
      return false;
    }
    lines.push_back(line);
    return true;
  }
  void pause(clock::Duration d) override { clock.advance(d); }
  int showMessageBox(const std::string& text, int style, const std::string& title) override {
    boxes.push_back(title + ": " + text);
    return boxAnswer;
  }

  // ---- NodeLink ----

  std::int32_t ConnectLink(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t) override {
    ++connects;
    if (connectResults.empty()) return 1;
    const auto r = connectResults.front();
    connectResults.pop_front();
    return r;
  }
  std::int32_t ConnectLinkShort(std::int32_t, std::int32_t, std::int32_t, const std::string&) override {
    std::int32_t r = 0;
    if (!confirmResults.empty()) {
      r = confirmResults.front();
      confirmResults.pop_front();
    }
    linkOpen = r >= 0;
    return r;
  }
  std::int32_t ReadLinkData(std::vector<std::uint8_t>& data, std::int32_t) override {
    if (incoming.empty()) return 0;
    data = std::move(incoming.front());
    incoming.pop_front();
    return static_cast<std::int32_t>(data.size());
  }
  std::int32_t SendLinkData(const std::vector<std::uint8_t>& data, std::int32_t count) override {
    if (!linkOpen) return -linkcontrol::E_NOT_CONNECTED;
    Bytes packet(data.begin(), data.begin() + count);
    sent.push_back(packet);
    sentAt.push_back(clock.steadyNow());
    if (answer) {
      for (auto& p : answer(packet)) incoming.push_back(std::move(p));
    } else if (answering) {
      auto a = node.answer(packet);
      for (auto& p : a.packets) incoming.push_back(std::move(p));
    }
    return 0;
  }
  std::int32_t CloseLink() override {
    linkOpen = false;
    incoming.clear();
    ++closes;
    return 0;
  }
  std::string GetLinkNemid() const override { return nemid; }
  std::string GetLinkErrorText(std::int32_t code) const override { return "link error " + std::to_string(code); }
  bool SetLinkWindow(std::uint32_t) override { return true; }

  // ---- state ----

  std::string installFolder;
  clock::ManualClock clock;
  std::vector<std::string> executive;  // what the server told the executive
  kestra::KestraData config{[this] { return std::make_unique<RecordingExecutive>(executive); }};
  nemsim::FileTransferNode node;
  CHoxleyDlg dlg;

  struct Posted {
    std::uint32_t msg;
    std::int64_t wParam, lParam;
  };
  std::deque<Posted> posted;
  std::mutex jobsMutex;
  std::deque<std::function<void()>> jobs;
  std::vector<Notice> notices;
  std::vector<std::string> lines;
  std::vector<std::string> boxes;
  bool logServer = true;
  std::string logFailure = "the message log server cannot be reached";
  int boxAnswer = 7;  // No
  bool closed = false;

  std::deque<std::int32_t> connectResults, confirmResults;
  int connects = 0;
  int closes = 0;
  bool linkOpen = false;
  bool answering = true;
  // Answers in place of the node when set.
  std::function<std::vector<Bytes>(const Bytes&)> answer;
  std::deque<Bytes> incoming;
  std::vector<Bytes> sent;
  std::vector<clock::SteadyTime> sentAt;
  std::string nemid = "NEM01";
};

inline Bytes fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The fuzz loops' fixed-seed choices, and their mutation of node packets:
// bytes flipped, packets cut short or lengthened, the first byte `letter`
// again afterwards (or, one time in `statusOneIn`, 'E').
class Fuzz {
 public:
  explicit Fuzz(std::uint32_t seed) : rng_(seed) {}
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  void mutate(std::vector<Bytes>& packets, char letter, int statusOneIn = 0) {
    for (auto& p : packets) {
      for (int flips = pick(6); flips > 0; --flips)
        p[static_cast<std::size_t>(pick(static_cast<int>(p.size())))] ^= static_cast<std::uint8_t>(1 + pick(255));
      if (pick(8) == 0) p.resize(static_cast<std::size_t>(pick(static_cast<int>(p.size()) + 1)));
      if (pick(8) == 0) p.resize(p.size() + static_cast<std::size_t>(pick(20)), static_cast<std::uint8_t>(pick(256)));
      if (p.empty()) p.push_back(static_cast<std::uint8_t>(letter));
      p[0] = static_cast<std::uint8_t>(statusOneIn && pick(statusOneIn) == 0 ? 'E' : letter);
    }
  }

 private:
  std::mt19937 rng_;
};

// A fresh copy of the catalog template, as the client makes one for each
// catalog request.
inline fs::path catalogCopy(const std::string& name) {
  const fs::path path = scratch() / name;
  fs::remove(path);
  configdb::CreateCatalogTemplate(path.string());
  return path;
}

// One field of every row of a table, as text, in the order of `orderBy`.
inline std::vector<std::string> columnOf(const fs::path& database, std::string_view table, std::string_view field,
                                         std::string_view orderBy = {}) {
  std::vector<std::string> out;
  db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
  db::Database d = ws.OpenDatabase(database.string());
  db::Recordset rs = orderBy.empty()
                         ? d.OpenRecordset(table, db::dbOpenTable)
                         : d.OpenRecordset(fmt::format("SELECT * FROM {} ORDER BY {} ASC", table, orderBy), db::dbOpenDynaset);
  if (rs.RecordCount() > 0)
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) out.push_back(values::toText(rs.Fields(field).Value()));
  rs.Close();
  d.Close();
  ws.Close();
  return out;
}

}  // namespace vor::hoxley::testing
