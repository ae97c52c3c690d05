/*
 * Lays out the road dialog by hand and converts its two numbers and two radio choices into
 * RoadParams. Unlike a dialog that leaves checking to a separate parser, apply() parses and
 * range-checks the numbers itself, in two stages with a warning each. Only when both pass does it
 * fill result_ and accept. ask() runs the dialog and returns result_, which stays empty if the
 * window is closed without a valid confirmation.
 */
#include "drawing/ui/road_params_dialog.h"

#include <cmath>

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/numbers.h"

namespace lw {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

QLabel* bold_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  return label;
}

}  // namespace

RoadParamsDialog::RoadParamsDialog(QWidget* parent, DesktopServices& services)
    : ModalDialog(parent, u8("Thiết kế Đường 3D LOAMWRIGHT"), 450, 450), services_(services) {
  btn_cancel->hide();  // closing the window is the only way to decline

  auto* outer = new QVBoxLayout(body());
  outer->setContentsMargins(20, 20, 20, 20);
  container = new QFrame(body());
  outer->addWidget(container);
  auto* grid = new QGridLayout(container);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(10);

  auto* l_width = new QLabel(u8("Bề rộng nền đường (m):"), container);
  l_width->setContentsMargins(10, 10, 10, 10);
  grid->addWidget(l_width, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  e_width = new QLineEdit("4.0", container);
  e_width->setFixedWidth(120);
  grid->addWidget(e_width, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);

  auto* l_slope = new QLabel(u8("Tỷ lệ mái taluy (1:m):"), container);
  l_slope->setContentsMargins(10, 10, 10, 10);
  grid->addWidget(l_slope, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
  e_slope = new QLineEdit("0.75", container);
  e_slope->setFixedWidth(120);
  grid->addWidget(e_slope, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);

  auto* l_pos = bold_label(u8("Line đã chọn là:"), container);
  l_pos->setContentsMargins(0, 15, 0, 5);
  grid->addWidget(l_pos, 2, 0, Qt::AlignLeft);
  rb_center = new QRadioButton(u8("Tim đường"), container);
  rb_edge = new QRadioButton(u8("Mép biên"), container);
  rb_center->setStyleSheet("QRadioButton { margin-left: 20px; margin-right: 20px; }");
  grid->addWidget(rb_center, 3, 0, Qt::AlignLeft);
  grid->addWidget(rb_edge, 3, 1, Qt::AlignLeft);
  // All four radio buttons share the parent `container`, and Qt makes radio buttons with one
  // parent exclusive among themselves. One group per question keeps a choice of height mode from
  // clearing the choice of line position.
  auto* pos_group = new QButtonGroup(this);
  pos_group->addButton(rb_center);
  pos_group->addButton(rb_edge);
  // One button of each group is checked from the start, and an exclusive group cannot be emptied
  // by clicking, so apply() need not handle a question left unanswered.
  rb_center->setChecked(true);

  auto* l_mode = bold_label(u8("Chế độ cao độ:"), container);
  l_mode->setContentsMargins(0, 15, 0, 5);
  grid->addWidget(l_mode, 4, 0, Qt::AlignLeft);
  rb_optimize = new QRadioButton(u8("Tối ưu độ dốc (Mượt)"), container);
  rb_follow = new QRadioButton(u8("Bám sát Line gốc (Thực tế)"), container);
  for (auto* rb : {rb_optimize, rb_follow}) rb->setStyleSheet("QRadioButton { margin-left: 20px; margin-right: 20px; }");
  grid->addWidget(rb_optimize, 5, 0, 1, 2, Qt::AlignLeft);
  grid->addWidget(rb_follow, 6, 0, 1, 2, Qt::AlignLeft);
  auto* mode_group = new QButtonGroup(this);
  mode_group->addButton(rb_optimize);
  mode_group->addButton(rb_follow);
  rb_optimize->setChecked(true);
  grid->setRowStretch(7, 1);
}

std::optional<RoadParams> RoadParamsDialog::ask(QWidget* parent, DesktopServices& services) {
  RoadParamsDialog dialog(parent, services);
  dialog.exec();
  return dialog.result();
}

void RoadParamsDialog::apply() {
  const auto width = parse_strict_number(e_width->text().toStdString());
  const auto slope = parse_strict_number(e_slope->text().toStdString());
  // The tests for a missing number come first, so the optionals are dereferenced only once both
  // are known to hold a value.
  if (!width || !slope || !std::isfinite(*width) || !std::isfinite(*slope)) {
    services_.show_warning(this, u8("Lỗi"), u8("Nhập số liệu sai rồi bạn!"));
    return;
  }
  // Both ranges exclude zero and include the upper limit: a width of 1000 passes, while 0 and
  // 1000.5 are refused. The message below spells the limits out as text, so it must be changed
  // together with the constants.
  if (!(*width > 0.0 && *width <= kMaxRoadWidth) || !(*slope > 0.0 && *slope <= kMaxSlopeRatio)) {
    services_.show_warning(this, u8("Lỗi"),
                           u8("Bề rộng nền đường phải lớn hơn 0 và không quá 1000 m; tỷ lệ mái taluy phải lớn hơn 0 "
                              "và không quá 100."));
    return;
  }
  RoadParams p;
  p.width = *width;
  p.slope = *slope;
  // Reading one button of each pair is enough, because its being unchecked means the other one is
  // checked.
  p.pos = rb_edge->isChecked() ? "edge" : "center";
  p.mode = rb_follow->isChecked() ? "follow" : "optimize";
  result_ = p;
  accept();
}

}  // namespace lw
