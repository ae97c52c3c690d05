/*
 * Lets the user pick a KML file, shows its features in a table above a choice of build modes, and
 * turns the selection into one build launch. step2_build_3d() runs first and creates the window
 * only when the file gave features. On confirmation the window gathers the table selection, the
 * checked mode and the values it was constructed with into a LaunchChoice. The free function
 * lw::confirm_build() then does the launch and reaches the window, dialogs and log through the
 * callbacks in LaunchPorts.
 */
#include "site_input/ui/step2_window.h"

#include "site_input/ui/busy_cursor.h"

#include <ctime>

#include <QButtonGroup>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/files.h"
#include "common/text_excerpt.h"
#include "site_input/build_launch.h"
#include "site_input/ui/feature_table.h"

namespace lw {

namespace {

QFont bold_font(int size) {
  QFont f;
  f.setPointSize(size);
  f.setBold(true);
  return f;
}

struct ModeLabel {
  const char* mode;
  const char* label;
};

// Table order is screen order, and the first entry is the one checked when the window opens. The
// mode strings go through fromLatin1 and must stay plain ASCII, while the labels are read as
// UTF-8.
const ModeLabel kModes[] = {
    {"contour", "3D - Dựng Bề mặt (Mesh + Đồng mức + Cắt băng)"},
    {"line", "3D - Trắc dọc Tuyến "},
    {"3dRoad", "3D - Dựng Bảng Vẽ 3D Đường Đi (Mặt & Vách)"},
    {"auto_route", "3D - Phóng tuyến đường tự động (Đang thử nghiệm)"},
    {"generate_straight_rows", "2D - Phân luống vào lô trồng (giữ Ctr để chọn nhiều lô )"},
};

}  // namespace

Step2Window::Step2Window(QWidget* main_window, std::string kml_path, std::vector<KmlFeature> features,
                         std::string timemask, Step2Services services)
    : QWidget(main_window, Qt::Window | Qt::WindowStaysOnTopHint),
      main_window_(main_window),
      kml_path_(std::move(kml_path)),
      features_(std::move(features)),
      timemask_(std::move(timemask)),
      services_(std::move(services)) {
  // Closing the window deletes it, so it has to be created with new.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Cấu hình Dựng 3D "));
  resize(700, 850);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* heading1 = new QLabel(QStringLiteral("1. CHỌN RANH GIỚI / TUYẾN GỐC"), this);
  heading1->setFont(bold_font(14));
  heading1->setAlignment(Qt::AlignCenter);
  layout->addSpacing(10);
  layout->addWidget(heading1);
  layout->addSpacing(10);

  auto* frame = new QWidget(this);
  auto* frame_layout = new QHBoxLayout(frame);
  frame_layout->setContentsMargins(15, 0, 15, 0);
  table_ = new FeatureTable(frame);
  table_->setHeaderLabels({QStringLiteral("STT"), QStringLiteral("TÊN LAYER"), QStringLiteral("LOẠI HÌNH HỌC")});
  table_->headerItem()->setTextAlignment(0, Qt::AlignCenter);
  table_->headerItem()->setTextAlignment(2, Qt::AlignCenter);
  table_->setColumnWidth(0, 50);
  table_->setColumnWidth(1, 400);
  table_->setColumnWidth(2, 150);
  table_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  table_->set_features(features_);
  // Ten rows in view.
  const int row_height = table_->fontMetrics().height() + 6;
  table_->setMinimumHeight(table_->header()->sizeHint().height() + 10 * row_height + 2 * table_->frameWidth());
  frame_layout->addWidget(table_);
  layout->addWidget(frame, 1);

  auto* heading2 = new QLabel(QStringLiteral("2. CHỌN KIỂU DỰNG"), this);
  heading2->setFont(bold_font(14));
  heading2->setAlignment(Qt::AlignCenter);
  layout->addSpacing(15);
  layout->addWidget(heading2);
  layout->addSpacing(15);

  auto* mode_block = new QWidget(this);
  mode_block->setAttribute(Qt::WA_TranslucentBackground);
  auto* mode_layout = new QVBoxLayout(mode_block);
  mode_layout->setContentsMargins(0, 0, 0, 0);
  mode_layout->setSpacing(10);
  auto* group = new QButtonGroup(mode_block);
  for (const ModeLabel& m : kModes) {
    // "&" would mark a keyboard shortcut; doubled it shows as itself.
    auto* button = new QRadioButton(QString::fromUtf8(m.label).replace(QLatin1Char('&'), QStringLiteral("&&")),
                                    mode_block);
    // The mode travels with its button as a property that mode_button() and build_mode() read
    // back, so a label can be reworded without touching the mode.
    button->setProperty("mode", QString::fromLatin1(m.mode));
    group->addButton(button);
    mode_layout->addWidget(button, 0, Qt::AlignLeft);
    mode_buttons_.push_back(button);
  }
  // Needs kModes to be non-empty. With one button checked from the start, build_mode() finds a
  // mode without any click.
  mode_buttons_.front()->setChecked(true);
  auto* mode_row = new QHBoxLayout();
  mode_row->addStretch(1);
  mode_row->addWidget(mode_block);
  mode_row->addStretch(1);
  layout->addSpacing(5);
  layout->addLayout(mode_row);
  layout->addSpacing(5);

  confirm_button_ = new QPushButton(QStringLiteral("XÁC NHẬN DỰNG 3D"), this);
  confirm_button_->setStyleSheet(QStringLiteral(
      "QPushButton { background: #1b5e20; color: white; padding: 8px 12px; border: 1px solid #0d3310; }"));
  auto* button_row = new QHBoxLayout();
  button_row->addStretch(1);
  button_row->addWidget(confirm_button_);
  button_row->addStretch(1);
  layout->addSpacing(10);
  layout->addLayout(button_row);
  layout->addSpacing(10);

  connect(confirm_button_, &QPushButton::clicked, this, [this] { confirm_build(); });
}

QRadioButton* Step2Window::mode_button(const std::string& mode) const {
  for (QRadioButton* b : mode_buttons_)
    if (b->property("mode").toString().toStdString() == mode) return b;
  return nullptr;
}

std::string Step2Window::build_mode() const {
  for (QRadioButton* b : mode_buttons_)
    if (b->isChecked()) return b->property("mode").toString().toStdString();
  // Reached only when no button is checked; gives the same mode as the default choice.
  return "contour";
}

void Step2Window::confirm_build() {
  LaunchChoice choice{kml_path_, features_, table_->selected_indices(), build_mode(), timemask_};
  // The window may go away halfway; what the rest needs is kept here.
  QWidget* const main_window = main_window_;
  // Callbacks below capture these locals by reference, so `ports` must not be used after this
  // method returns. They read the local `services` and not the member, which goes away with the
  // window.
  const Step2Services services = services_;

  LaunchPorts ports;
  ports.write_log = [&](const std::string& text) {
    if (services.write_log) services.write_log(text);
  };
  // Hiding takes effect at once, but the deletion waits for the event loop. This can run inside
  // the confirm button's click, where an immediate delete would destroy the button and this object
  // while their functions are still on the stack.
  ports.close_window = [this] {
    hide();
    deleteLater();
  };
  ports.choose_elevation_file = [&]() -> std::string {
    if (!services.dialogs.open_file) return {};
    return services.dialogs
        .open_file(main_window, QStringLiteral("Chọn dữ liệu cao độ (Dữ liệu phải bao phủ đối tượng muốn vẽ)"),
                   QString::fromUtf8(kElevationFileFilter))
        .toStdString();
  };
  ports.show_error = [&](const std::string& title, const std::string& text) {
    if (services.dialogs.error)
      services.dialogs.error(main_window, QString::fromStdString(title), QString::fromStdString(text));
  };
  ports.start_build = [&](BuildRequest request) {
    // An unset start_build throws, whereas unset log and error callbacks are passed over in
    // silence, so a launch without a build does not look like a success.
    if (!services.start_build) throw std::runtime_error("chưa có nơi chạy luồng dựng");
    services.start_build(std::move(request));
  };
  // The lw:: is needed: inside the class the plain name finds the member function, which takes no
  // arguments.
  lw::confirm_build(choice, ports);
}

Step2Window* step2_build_3d(QWidget* main_window, const Step2Services& services) {
  // Taken before the dialog opens, so the stamp does not depend on how long the user browses.
  const std::string timemask = make_timemask(std::time(nullptr));
  if (!services.dialogs.open_file) return nullptr;
  const QString path =
      services.dialogs.open_file(main_window, QStringLiteral("1. Chọn sơ đồ KML"), QStringLiteral("KML (*.kml)"));
  if (path.isEmpty()) return nullptr;
  const std::string path_utf8 = path.toStdString();
  auto log = [&](const std::string& text) {
    if (services.write_log) services.write_log(text);
  };
  log("Đã chọn Sơ đồ: " + text_excerpt(path_to_utf8(path_from_utf8(path_utf8).filename())));
  BusyCursor busy;  // a large site takes a while to read
  std::vector<KmlFeature> features =
      load_kml_features(path_utf8, log, [&](const std::string& title, const std::string& text) {
        // The wait cursor goes before the modal box, which the user has to answer. On this path
        // the release after loading is a second one, so release() has to bear being called twice.
        busy.release();
        if (services.dialogs.error)
          services.dialogs.error(main_window, QString::fromStdString(title), QString::fromStdString(text));
      });
  busy.release();
  if (features.empty()) return nullptr;
  // No owner is kept here: the window is a child of main_window and deletes itself on close, so
  // the returned pointer is good only until then.
  auto* window = new Step2Window(main_window, path_utf8, std::move(features), timemask, services);
  window->show();
  return window;
}

}  // namespace lw
