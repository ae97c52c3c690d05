/*
 * Builds the main window, a sidebar of step buttons and links beside a table and a log pane, and
 * runs builds on detached threads. Text for the user arrives as messages in log_queue;
 * check_queue, driven by a timer on the window's thread, takes them in order and handle_message
 * turns them into log lines and boxes. The constructor must make the panes before the queue, and
 * the queue before the first pass. The counter running_builds_ is shared with the build threads
 * and decides at exit whether the process may tear down normally.
 */
#include "app/main_window.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/carried_pictures.h"
#include "app/settings.h"
#include "app/window_port_impl.h"
#include "pipeline/worker.h"
#include "common/failure_text.h"
#include "common/files.h"
#include "site_input/ui/step1_window.h"
#include "site_input/ui/step2_window.h"

namespace lw {

namespace {

QFont pixel_font(int pixels, bool bold = false, bool underline = false) {
  QFont f;
  f.setPixelSize(pixels);
  f.setBold(bold);
  f.setUnderline(underline);
  return f;
}

QString u8(const char* text) { return QString::fromUtf8(text); }

// Turns a carried text into bytes. Bad text throws: the icon functions catch that and report it,
// while the constructor lets it through, which ends start-up.
QByteArray decode_carried(const std::string& base64_text) {
  // Decoding is strict and stops at the first character outside the alphabet, so white space
  // around the text, such as a closing newline, has to be trimmed off first.
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64_text).trimmed(),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw std::runtime_error("carried picture is not valid Base64 text");
  return *decoded;
}

// The label comes back without a click handler; until the caller sets on_click, a press is treated
// as on an ordinary QLabel.
ClickableLabel* link(QWidget* parent, const QString& text, int pixels, const char* colour, bool bold = false,
                     bool underline = false) {
  auto* label = new ClickableLabel(text, parent);
  label->setFont(pixel_font(pixels, bold, underline));
  label->setStyleSheet(QString("color: %1;").arg(colour));
  label->setCursor(Qt::PointingHandCursor);
  label->setAlignment(Qt::AlignHCenter);
  // QLabel guesses the format by default; plain text keeps a caption with angle brackets from
  // being read as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Buttons styled like the toolkit's rounded default buttons.
QString button_style(const char* face, const char* hover) {
  return QString(
             "QPushButton { background-color: %1; color: #ffffff; border: none; border-radius: 6px;"
             " padding: 0 16px; }"
             "QPushButton:hover { background-color: %2; }")
      .arg(face, hover);
}

}  // namespace

// A left press with a handler set is used up here. Other buttons, or a label without a handler,
// fall through to QLabel, which may pass the press on to the parent.
void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && on_click) {
    on_click();
    return;
  }
  QLabel::mousePressEvent(event);
}

// A failure to decode or write is printed to standard output and goes no further, so a missing
// icon file does not stop start-up.
void set_app_icon(const std::filesystem::path& folder) {
  try {
    write_file_atomic(folder / "loamwright_icon.ico", decode_carried(ico_base64()).toStdString());
  } catch (const std::exception& e) {
    std::cout << "Lỗi nạp icon: " << e.what() << std::endl;
  }
}

void set_app_icon() {
  try {
    // Throws when the temporary folder cannot be had (TMPDIR naming a
    // folder that does not exist, for one): caught here like any other
    // failure to write the icon.
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    set_app_icon(folder);
  } catch (const std::exception& e) {
    std::cout << "Lỗi nạp icon: " << e.what() << std::endl;
  }
}

void end_process_if_builds_run(const Loamwright& window) {
  // With no build running, control returns to the caller and the window is destroyed in the usual
  // way.
  if (window.running_builds() == 0) return;
  // quick_exit runs no destructors and no atexit handlers, so a detached build thread never sees
  // the window or a global object vanish. For the same reason buffered output has to be flushed by
  // hand beforehand.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // The status is 0 although the running build is cut off at whatever point it has reached.
  std::quick_exit(0);
}

// A null `services` selects the real boxes and browser; a test passes its own object. The steps
// below depend on each other: build_sidebar makes brand_label before it gets its picture, and
// build_right_column makes the log pane before anything writes to it.
Loamwright::Loamwright(std::shared_ptr<DesktopServices> services)
    : services_(services ? std::move(services) : std::make_shared<DesktopServices>()),
      running_builds_(std::make_shared<std::atomic<int>>(0)),
      build_body_(worker_build_3d) {
  // The standard dialogs keep their other functions; the three message functions are sent through
  // services_, so replaced services answer these boxes too. The lambdas hold `this`, so copies of
  // site_dialogs must not be called after the window is gone.
  site_dialogs = standard_dialogs();
  site_dialogs.information = [this](QWidget* p, const QString& t, const QString& x) { services_->show_info(p, t, x); };
  site_dialogs.warning = [this](QWidget* p, const QString& t, const QString& x) { services_->show_warning(p, t, x); };
  site_dialogs.error = [this](QWidget* p, const QString& t, const QString& x) { services_->show_error(p, t, x); };

  // The logo, decoded once; a logo that cannot be read ends start-up.
  QPixmap logo;
  if (!logo.loadFromData(decode_carried(logo_base64()), "PNG"))
    throw std::runtime_error("the carried logo is not a PNG picture");

  setWindowTitle(u8(settings::kTitle));
  resize(1000, 700);

  auto* central = new QWidget(this);
  auto* grid = new QGridLayout(central);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->setColumnStretch(0, 0);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(0, 1);
  setCentralWidget(central);

  build_sidebar();
  brand_label->setPixmap(logo.scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  grid->addWidget(sidebar_frame, 0, 0, 2, 1);

  build_right_column();
  auto* right = new QWidget(central);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(20, 20, 20, 20);
  right_layout->addWidget(paned_window);
  grid->addWidget(right, 0, 1);

  log_queue = std::make_shared<MessageQueue>();
  // Single shot, because check_queue restarts the timer itself at its end. While a message box
  // opened from a pass is still up, its nested event loop therefore cannot start a second pass,
  // and later messages wait their turn.
  pump_timer_.setSingleShot(true);
  connect(&pump_timer_, &QTimer::timeout, this, [this] { check_queue(); });
  // This first pass finds the queue empty and arms the timer; without it the pump would never
  // start.
  check_queue();

  run_icon_block();

  // Runs once the event loop turns. It is also what brings the window on screen, as
  // run_application makes no call to show it.
  QTimer::singleShot(0, this, [this] { showMaximized(); });
  write_log(u8("Hệ thống đã sẵn sàng. Chào !"));
}

Loamwright::~Loamwright() = default;

void Loamwright::build_sidebar() {
  sidebar_frame = new QFrame(centralWidget());
  sidebar_frame->setObjectName("sidebar_frame");
  sidebar_frame->setFixedWidth(350);
  // The selector names this one object, so the background does not spread to the labels and frames
  // inside it.
  sidebar_frame->setStyleSheet("#sidebar_frame { background-color: #dbdbdb; }");
  auto* col = new QVBoxLayout(sidebar_frame);
  col->setContentsMargins(20, 0, 20, 0);
  // The layout adds no gaps of its own; the addSpacing calls make them. The 10 pixels after the
  // first button and the 10 before the second add up to 20 between them.
  col->setSpacing(0);

  logo_label = new QLabel(u8(settings::kLogoText), sidebar_frame);
  logo_label->setFont(pixel_font(20, true));
  logo_label->setAlignment(Qt::AlignCenter);
  logo_label->setTextFormat(Qt::PlainText);
  col->addSpacing(20);
  col->addWidget(logo_label, 0, Qt::AlignHCenter);
  col->addSpacing(10);

  btn_step1 = new QPushButton(u8("BƯỚC 1: RẢI ĐIỂM"), sidebar_frame);
  btn_step1->setFixedHeight(40);
  btn_step1->setMinimumWidth(140);
  btn_step1->setStyleSheet(button_style("#3b8ed0", "#36719f"));
  btn_step1->setCursor(Qt::ArrowCursor);
  connect(btn_step1, &QPushButton::clicked, this, [this] { open_step1(); });
  col->addSpacing(10);
  col->addWidget(btn_step1, 0, Qt::AlignHCenter);
  col->addSpacing(10);

  btn_step2 = new QPushButton(u8("BƯỚC 2: DỰNG 3D"), sidebar_frame);
  btn_step2->setFixedHeight(40);
  btn_step2->setMinimumWidth(140);
  btn_step2->setStyleSheet(button_style("#28a745", "#218838"));
  connect(btn_step2, &QPushButton::clicked, this, [this] { open_step2(); });
  col->addSpacing(10);
  col->addWidget(btn_step2, 0, Qt::AlignHCenter);
  col->addSpacing(10);

  help_label = new QLabel(u8("Lấy cao độ tại:"), sidebar_frame);
  help_label->setFont(pixel_font(11));
  col->addSpacing(100);
  col->addWidget(help_label, 0, Qt::AlignHCenter);

  link_label = link(sidebar_frame, u8(settings::kElevationLinkText), 11, "#1f538d", false, true);
  // The result of open_url is dropped here and in the other links: if the browser cannot be
  // opened, nothing is shown.
  link_label->on_click = [this] { services_->open_url(QUrl(u8(settings::kElevationUrl))); };
  col->addWidget(link_label, 0, Qt::AlignHCenter);

  // Row 5 takes all free height; its frame sits at the row's bottom.
  col->addStretch(1);
  col->addSpacing(10);
  system_frame = new QFrame(sidebar_frame);
  auto* sys = new QVBoxLayout(system_frame);
  sys->setContentsMargins(0, 0, 0, 0);
  sys->setSpacing(0);

  update_label = link(system_frame,
                      u8("Phiên bản: v") + u8(settings::CURRENT_VERSION) + u8(" (Kiểm tra cập nhật)"), 10, "#aaaaaa");
  update_label->on_click = [this] {
    check_for_updates(u8(settings::VERSION_URL), u8(settings::CURRENT_VERSION), u8(settings::DOWNLOAD_PAGE));
  };
  sys->addSpacing(2);
  sys->addWidget(update_label, 0, Qt::AlignHCenter);
  sys->addSpacing(2);

  contact_frame = new QFrame(system_frame);
  auto* contact = new QVBoxLayout(contact_frame);
  contact->setContentsMargins(0, 0, 0, 0);
  contact->setSpacing(0);
  sys->addSpacing(10);
  sys->addWidget(contact_frame, 0, Qt::AlignHCenter);

  guide_label = link(contact_frame, u8("📖 HƯỚNG DẪN SỬ DỤNG (WIKI)"), 11, "#e67e22", true);
  guide_label->on_click = [this] { services_->open_url(QUrl(u8(settings::kGuideUrl))); };
  contact->addWidget(guide_label, 0, Qt::AlignHCenter);
  contact->addSpacing(10);

  contact_title = new QLabel(u8("HỖ TRỢ KỸ THUẬT:"), contact_frame);
  contact_title->setFont(pixel_font(9, true));
  contact_title->setStyleSheet("color: #888888;");
  contact->addWidget(contact_title, 0, Qt::AlignHCenter);

  email_label = link(contact_frame, u8("📧 ") + u8(settings::kSupportEmailText), 10, "#1f538d");
  email_label->on_click = [this] { services_->open_url(QUrl(u8(settings::kSupportEmailUrl))); };
  contact->addWidget(email_label, 0, Qt::AlignHCenter);

  phone_label = link(contact_frame,
                     u8("📞 ") + u8(settings::kSupportPhoneText) + " (" + u8(settings::kSupportMessagingName) + ")", 10,
                     "#aaaaaa");
  phone_label->on_click = [this] { services_->open_url(QUrl(u8(settings::kSupportMessagingUrl))); };
  contact->addWidget(phone_label, 0, Qt::AlignHCenter);

  col->addWidget(system_frame, 0, Qt::AlignHCenter | Qt::AlignBottom);

  brand_label = new QLabel(sidebar_frame);
  brand_label->setFixedSize(120, 120);
  col->addWidget(brand_label, 0, Qt::AlignHCenter | Qt::AlignBottom);
  col->addSpacing(20);
}

void Loamwright::build_right_column() {
  paned_window = new QSplitter(Qt::Vertical, centralWidget());
  paned_window->setObjectName("paned_window");
  paned_window->setHandleWidth(4);
  // Together with the minimum heights of 200 and 100 pixels, this keeps the user from dragging
  // either pane out of sight.
  paned_window->setChildrenCollapsible(false);
  paned_window->setStyleSheet(
      "#paned_window { background-color: #2b2b2b; } #paned_window::handle { background-color: #2b2b2b; }");

  pane_top = new QFrame(paned_window);
  pane_top->setMinimumHeight(200);
  pane_bottom = new QFrame(paned_window);
  pane_bottom->setMinimumHeight(100);
  paned_window->addWidget(pane_top);
  paned_window->addWidget(pane_bottom);
  paned_window->setStretchFactor(0, 1);
  paned_window->setStretchFactor(1, 1);

  setup_treeview(pane_top);

  auto* bottom = new QVBoxLayout(pane_bottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  log_textbox = new QPlainTextEdit(pane_bottom);
  QFont mono("Consolas");
  // The hint lets Qt choose another fixed-width font where Consolas is not installed.
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(12);
  log_textbox->setFont(mono);
  log_textbox->setStyleSheet("QPlainTextEdit { background-color: #f9f9fa; color: #000000; border: none; }");
  bottom->addWidget(log_textbox);
}

void Loamwright::setup_treeview(QWidget* parent_frame) {
  auto* layout = new QHBoxLayout(parent_frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tree = new QTreeWidget(parent_frame);
  tree->setColumnCount(5);
  tree->setHeaderLabels({u8("STT"), u8("MÃ"), u8("TÊN"), u8("DIỆN TÍCH - ĐỘ DÀI"), u8("NOTE")});
  const int widths[5] = {50, 80, 250, 180, 200};
  for (int i = 0; i < 5; ++i) tree->setColumnWidth(i, widths[i]);
  tree->header()->setDefaultAlignment(Qt::AlignCenter);
  // The table is a flat list: with neither expanders nor expandable items, child rows would stay
  // out of reach.
  tree->setRootIsDecorated(false);
  tree->setItemsExpandable(false);
  // Lets the view take one row's height for the rest instead of measuring each, which holds only
  // while rows are equally high.
  tree->setUniformRowHeights(true);
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont f("Segoe UI");
  f.setPointSize(10);
  tree->setFont(f);
  // The header is a child of the tree and would otherwise take over the font just set on it.
  tree->header()->setFont(QApplication::font());
  tree->setStyleSheet(
      "QTreeWidget { background-color: #2b2b2b; color: white; border: 0px; }"
      "QTreeWidget::item:selected { background-color: #1f538d; color: white; }");
  layout->addWidget(tree);
}

QString Loamwright::log_text() const { return log_textbox->toPlainText(); }

// Appends through a cursor of its own, so the text lands at the end wherever the user's caret
// stands. It touches widgets and so must run on the window's thread.
void Loamwright::write_log(const QString& message) {
  QTextCursor end(log_textbox->document());
  end.movePosition(QTextCursor::End);
  // A standing status line has no newline after it. It is closed here and becomes a lasting line:
  // status "40%" followed by log "x" leaves ">[status] 40%", then "> x". The next update_log
  // starts a fresh line.
  if (status_active_) {
    status_active_ = false;
    status_range_ = QTextCursor();
    end.insertText("\n");
  }
  end.insertText("> " + message + "\n");
  log_textbox->moveCursor(QTextCursor::End);
  log_textbox->ensureCursorVisible();
}

// Keeps one status line that each call overwrites, with status_range_ selecting its text. In an
// empty pane "10%" gives 13 characters, range 0 to 13; a following "100%" replaces them and the
// range becomes 0 to 14.
void Loamwright::update_log(const QString& message) {
  const QString line = ">[status] " + message;
  QTextCursor place(log_textbox->document());
  if (status_active_) {
    // The copy carries the selection, which insertText replaces. If the user has deleted the line,
    // the selection is empty and the new text goes in at that spot.
    place = status_range_;
  } else {
    place.movePosition(QTextCursor::End);
  }
  // Read before the insertion, which removes the selection.
  const int start = place.selectionStart();
  // The copied cursor also carries the keep-position flag set at the end of the previous call.
  // Left on, position() would stay at the start after the insertion, the new range would be empty
  // and the next update would add text instead of replacing it.
  place.setKeepPositionOnInsert(false);
  place.insertText(line);  // replaces the standing status line, if any
  const int end = place.position();
  status_range_ = QTextCursor(log_textbox->document());
  status_range_.setPosition(start);
  status_range_.setPosition(end, QTextCursor::KeepAnchor);
  // The pane is editable: text typed right after the status line must not
  // join its range (and be deleted by the next update), so the range's end
  // stays put when text is inserted there; its start moves on with text
  // typed in front of it.
  status_range_.setKeepPositionOnInsert(true);
  status_active_ = true;
  log_textbox->moveCursor(QTextCursor::End);
  log_textbox->ensureCursorVisible();
}

// Runs on the window's thread. The "done" and "error" kinds open a modal box, so the call does not
// return until the user closes it.
void Loamwright::handle_message(const QueueMessage& message) {
  const QString text = QString::fromStdString(message.text);
  if (message.kind == "log") {
    write_log(text);
  } else if (message.kind == "status") {
    update_log(text);
  } else if (message.kind == "done") {
    // Logged first, so the text already stands in the pane while the box is open. The wait cursor
    // set by start_build goes only after the box is closed.
    write_log(text);
    services_->show_info(this, u8("Thành công"), text);
    unsetCursor();
  } else if (message.kind == "error") {
    write_log(text);
    services_->show_error(this, u8("Lỗi"), text);
    unsetCursor();
  }
  // Any other kind: nothing is shown.
}

void Loamwright::check_queue() {
  // A pass gives the window back after a slice of time: a build that posts
  // faster than the log pane shows (the plan of a site of many features)
  // would otherwise hold the window for seconds. What is left is taken, in
  // order, by the next pass, which then follows at once.
  constexpr qint64 kPassSliceMs = 50;
  QElapsedTimer pass;
  pass.start();
  bool more = false;
  try {
    for (;;) {
      // The time is checked between messages, never within one. If 300 messages wait and each
      // takes 1 ms, a pass shows about 50, leaves some 250 in backlog_ and asks for the next pass
      // at once.
      if (pass.elapsed() >= kPassSliceMs) {
        more = !backlog_.empty() || !log_queue->empty();
        break;
      }
      // The queue is emptied into backlog_ only when backlog_ has run out, so older messages are
      // always shown before newer ones.
      if (backlog_.empty()) {
        for (auto& m : log_queue->take_all()) backlog_.push_back(std::move(m));
        if (backlog_.empty()) break;
      }
      QueueMessage message = std::move(backlog_.front());
      // Removed before it is handled: a message that throws is then dropped, not met again at the
      // head of every later pass.
      backlog_.pop_front();
      handle_message(message);
    }
  } catch (...) {
    // The pump's own failures are silent: the message in hand is lost, the
    // ones behind it wait for the next pass.
  }
  // Reached after a failure too, so the pump keeps going. A delay of 0 still returns to the event
  // loop first, which lets input and painting in between passes; 100 ms is the idle pace.
  pump_timer_.start(more ? 0 : 100);
}

// Sets the window icon twice: the carried logo at once, then the icon file 200 ms later if it can
// be read. The application's icon stays the logo. Failures caught here go to the log pane, which
// must already exist.
void Loamwright::run_icon_block() {
  set_app_icon();
  try {
    // Without a usable temporary folder there is no icon file to apply,
    // as when the file could not be written: nothing is scheduled.
    std::error_code no_folder;
    const auto folder = std::filesystem::temp_directory_path(no_folder);
    const auto icon_path = folder / "loamwright_icon.ico";
    // This asks whether the file exists, not whether the write just tried succeeded, so a file
    // left by an earlier run serves as well.
    if (!no_folder && std::filesystem::exists(icon_path)) {
      std::cout << path_to_utf8(icon_path) << std::endl;
      const QString path = QString::fromStdString(path_to_utf8(icon_path));
      // With `this` as context, Qt drops the call if the window is destroyed before the delay is
      // over.
      QTimer::singleShot(200, this, [this, path] {
        QIcon from_file(path);
        // A QIcon made from a path can be non-null even when no picture can be read from it; the
        // list of sizes shows whether there is one.
        if (!from_file.isNull() && !from_file.availableSizes().isEmpty()) setWindowIcon(from_file);
      });
    }
    QPixmap picture;
    if (!picture.loadFromData(decode_carried(logo_base64()), "PNG"))
      throw std::runtime_error("the logo cannot serve as an icon picture");
    icon_photo = QIcon(picture);
    setWindowIcon(icon_photo);
    QApplication::setWindowIcon(icon_photo);
  } catch (const std::exception& e) {
    write_log(u8("Không tải được logo: ") + QString::fromUtf8(e.what()));
  }
}

// The log callback writes straight to the pane, past the queue, so it must be called on the
// window's thread.
void Loamwright::open_step1() {
  step1_grid_gen(this, [this](const std::string& text) { write_log(text); }, site_dialogs);
}

void Loamwright::open_step2() {
  Step2Services step2;
  step2.write_log = [this](const std::string& text) { write_log(text); };
  step2.dialogs = site_dialogs;
  // The request is moved on to start_build, which returns as soon as the thread is started; the
  // outcome comes back later through messages.
  step2.start_build = [this](BuildRequest request) { start_build(std::move(request)); };
  step2_build_3d(this, step2);
}

// Runs build_body_ on a detached thread. The thread owns its copies of the port, the counter and
// the body, so none of these depends on the window staying alive.
void Loamwright::start_build(BuildRequest request) {
  setCursor(Qt::WaitCursor);
  auto port = std::make_shared<WindowPortImpl>(this);
  auto running = running_builds_;
  // Counted before the thread starts, so closing the window right after this call already finds
  // the build in running_builds.
  running->fetch_add(1);
  std::thread([port, running, body = build_body_, request = std::move(request)]() mutable {
    // An exception that left the thread function would end the whole process through
    // std::terminate, so both standard and unknown ones are turned into messages here.
    try {
      body(*port, std::move(request));
    } catch (const std::exception& e) {
      port->post("error", "Lỗi luồng phụ: " + failure_text(e));
      port->post("done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---");
    } catch (...) {
      port->post("error", "Lỗi luồng phụ: lỗi không xác định");
      port->post("done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---");
    }
    // Comes after the last post, on the normal path and after a failure alike. With two builds
    // started and one finished the count is 1, and closing the window still takes the quick exit.
    running->fetch_sub(1);
  }).detach();
}

// Called from the version label on the window's thread. An empty `failure` at the end means that
// the check went through, which includes the user answering No.
void Loamwright::check_for_updates(const QString& version_url, const QString& current_version,
                                   const QString& download_page) {
  // Put in the queue, so it appears when check_queue next runs, not at once.
  log_queue->put("log", "Đang kiểm tra phiên bản mới...");
  QString failure;
  const VersionFetchOutcome outcome = fetch_latest_version(QUrl(version_url), update_options_);
  if (!outcome.version) {
    // Only recorded here; the block at the end reports it together with a download page that did
    // not open.
    failure = outcome.error;
  } else if (*outcome.version != current_version) {
    const QString latest = *outcome.version;
    const QString question = u8("Đã có phiên bản mới: v") + latest + "\n" + u8("(Bản hiện tại: v") + current_version +
                             ")" + "\n\n" + u8("Bạn có muốn mở trang tải về không?");
    if (services_->ask_yes_no(this, u8("Cập nhật phần mềm"), question)) {
      // The address is checked first, and open_url is not called for one that is refused. Both
      // cases end in the same failure text.
      if (update_url_allowed(QUrl(download_page), false) && services_->open_url(QUrl(download_page)))
        log_queue->put("log", "Đã mở trang tải bản cập nhật.");
      else
        failure = "the download page cannot be opened";
    }
  } else {
    services_->show_info(this, u8("Thông báo"), u8("Bạn đang dùng bản mới nhất (v") + current_version + u8(") rồi!"));
    log_queue->put("log", "Đang dùng phiên bản mới nhất.");
  }
  if (!failure.isEmpty()) {
    // The cause travels in the queued message, which handle_message logs and shows in an error
    // box; the warning below only says that the server was not reached.
    log_queue->put("error", "Không thể check update: " + failure.toStdString());
    services_->show_warning(this, u8("Lỗi"), u8("Không kết nối được với máy chủ cập nhật."));
  }
}

}  // namespace lw
