#pragma once
// The main window `Loamwright`: side bar, result list, log pane, the message
// queue and its pump, and the window call through which build threads have
// the window's thread work for them.
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QTextCursor>
#include <QTimer>

#include "app/call_in_window.h"
#include "app/desktop_services.h"
#include "app/version_check.h"
#include "pipeline/window_port.h"
#include "common/message_queue.h"
#include "site_input/build_request.h"
#include "site_input/ui/window_dialogs.h"

class QFrame;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;

namespace lw {

// A label that runs an action when the left mouse button is pressed on it.
class ClickableLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> on_click;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// Writes the carried icon as "loamwright_icon.ico" into `folder` (a temporary
// name first, then renamed). A failure is caught here: standard output gets
// "Lỗi nạp icon: " + its message.
void set_app_icon(const std::filesystem::path& folder);
// The same into the system temporary folder; a temporary folder that cannot
// be had is such a failure too.
void set_app_icon();

class Loamwright;

// Called when the event loop has returned: while a build thread still runs,
// the process ends here with status 0 (output flushed) without tearing down
// the window, queue or anything else that thread may still use. Returns when
// no build runs.
void end_process_if_builds_run(const Loamwright& window);

class Loamwright : public QMainWindow {
 public:
  // `services` answers the message boxes and opens addresses; the program
  // passes nothing and gets the real ones.
  explicit Loamwright(std::shared_ptr<DesktopServices> services = nullptr);
  ~Loamwright() override;

  // --- Side bar -----------------------------------------------------------
  QFrame* sidebar_frame = nullptr;
  QLabel* logo_label = nullptr;
  QPushButton* btn_step1 = nullptr;
  QPushButton* btn_step2 = nullptr;
  QLabel* help_label = nullptr;
  ClickableLabel* link_label = nullptr;
  QFrame* system_frame = nullptr;
  ClickableLabel* update_label = nullptr;
  QFrame* contact_frame = nullptr;
  ClickableLabel* guide_label = nullptr;
  QLabel* contact_title = nullptr;
  ClickableLabel* email_label = nullptr;
  ClickableLabel* phone_label = nullptr;
  QLabel* brand_label = nullptr;

  // --- Right column -------------------------------------------------------
  QSplitter* paned_window = nullptr;
  QFrame* pane_top = nullptr;
  QFrame* pane_bottom = nullptr;
  QTreeWidget* tree = nullptr;
  QPlainTextEdit* log_textbox = nullptr;

  // The worker-to-window queue. Shared so that a build thread still running
  // when the window goes away never posts into freed memory.
  std::shared_ptr<MessageQueue> log_queue;
  QIcon icon_photo;
  // The forward transformer of the latest build (absent before the first).
  std::shared_ptr<const void> proj;

  // --- Pump and log pane (window thread only) -----------------------------
  // One pump pass: shows everything waiting, then arms the next pass 100 ms
  // on. A pass that has run for 50 ms stops between two messages and arms
  // the next pass at once, so the window keeps answering under a flood.
  void check_queue();
  // A log entry "> " + message, closing a standing status line first.
  void write_log(const QString& message);
  void write_log(const std::string& message) { write_log(QString::fromStdString(message)); }
  void write_log(const char* message) { write_log(QString::fromUtf8(message)); }
  // The live status line ">[status] " + message, replaced in place.
  void update_log(const QString& message);
  void update_log(const std::string& message) { update_log(QString::fromStdString(message)); }
  void update_log(const char* message) { update_log(QString::fromUtf8(message)); }
  // Builds the result list into `parent_frame` and stores it as `tree`.
  void setup_treeview(QWidget* parent_frame);
  // The whole log text as shown.
  QString log_text() const;

  // --- Window call (any thread) -------------------------------------------
  template <class Work>
  auto call_in_window(Work&& work) -> std::invoke_result_t<Work&> {
    return lw::call_in_window(this, std::forward<Work>(work));
  }

  // --- Work steps ---------------------------------------------------------
  void open_step1();
  void open_step2();
  // The boxes and file dialogs of the Step 1 and Step 2 windows: the boxes go
  // through `services()`, the file and text dialogs are the toolkit's; tests
  // replace members so that nothing blocks.
  WindowDialogs site_dialogs;
  // Sets the busy cursor and starts one detached build thread for `request`;
  // several may run at once.
  void start_build(BuildRequest request);
  // What a build thread runs (worker_build_3d unless a test says otherwise).
  using BuildBody = std::function<void(WindowPort&, BuildRequest)>;
  void set_build_body(BuildBody body) { build_body_ = std::move(body); }
  // Build threads still running.
  int running_builds() const { return running_builds_->load(); }

  // The version check, run by a click on the version label.
  void check_for_updates(const QString& version_url, const QString& current_version, const QString& download_page);
  void set_update_fetch_options(const UpdateFetchOptions& options) { update_options_ = options; }

  DesktopServices& services() { return *services_; }

 private:
  void build_sidebar();
  void build_right_column();
  void run_icon_block();
  void handle_message(const QueueMessage& message);

  std::shared_ptr<DesktopServices> services_;
  std::shared_ptr<std::atomic<int>> running_builds_;
  UpdateFetchOptions update_options_;
  BuildBody build_body_;
  QTimer pump_timer_;
  // Messages taken off the queue and not yet handled: a failure in one pass
  // leaves the ones behind it for the next pass, in order.
  std::deque<QueueMessage> backlog_;
  // The range of the live status line, if one stands.
  QTextCursor status_range_;
  bool status_active_ = false;
};

}  // namespace lw
