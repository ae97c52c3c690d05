#include "drawing/ui/param_dialogs.h"

#include <cmath>

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/numbers.h"

namespace lw {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

// A grid of labelled entries in `body`: labels west, entries (120 px) east,
// 10 px around each, the entry column taking the extra width.
QFrame* entry_grid(QWidget* body, const std::vector<std::pair<QString, QString>>& rows,
                   std::vector<QLineEdit*>& entries) {
  auto* outer = new QVBoxLayout(body);
  outer->setContentsMargins(20, 20, 20, 20);
  auto* container = new QFrame(body);
  outer->addWidget(container);
  auto* grid = new QGridLayout(container);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(20);
  grid->setVerticalSpacing(20);
  grid->setColumnStretch(1, 1);
  int r = 0;
  for (const auto& [label_text, initial] : rows) {
    auto* label = new QLabel(label_text, container);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    grid->addWidget(label, r, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* entry = new QLineEdit(initial, container);
    entry->setFixedWidth(120);
    grid->addWidget(entry, r, 1, Qt::AlignRight | Qt::AlignVCenter);
    entries.push_back(entry);
    ++r;
  }
  grid->setRowStretch(r, 1);
  return container;
}

// Every entry read as a number, or nothing at the first that is not one.
std::optional<std::vector<double>> read_numbers(const std::vector<QLineEdit*>& entries) {
  std::vector<double> values;
  for (auto* entry : entries) {
    auto v = parse_strict_number(entry->text().toStdString());
    if (!v || !std::isfinite(*v)) return std::nullopt;
    values.push_back(*v);
  }
  return values;
}

}  // namespace

TerraceParamsDialog::TerraceParamsDialog(QWidget* parent, DesktopServices& services)
    : ModalDialog(parent, u8("Cài đặt thông số San lấp thích ứng"), 500, 350), services_(services) {
  container = entry_grid(body(),
                         {{u8("Bề rộng băng tối thiểu (m):"), "3.0"},
                          {u8("Bề rộng Taluy tối thiểu (m):"), "3.0"},
                          {u8("Góc nghiêng Taluy mục tiêu (độ):"), "60"},
                          {u8("Offset Z hiển thị (m):"), "3.0"}},
                         entries);
}

std::optional<TerraceParams> TerraceParamsDialog::ask(QWidget* parent, DesktopServices& services) {
  TerraceParamsDialog dialog(parent, services);
  dialog.exec();
  return dialog.result();
}

void TerraceParamsDialog::apply() {
  auto values = read_numbers(entries);
  if (!values) {
    services_.show_warning(this, u8("Lỗi nhập liệu"), u8("Vui lòng chỉ nhập số (ví dụ: 3.0)"));
    return;
  }
  const TerraceParams p{(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
  if (!(p.w_bench > 0.0) || !(p.w_slope_target > 0.0) || !(p.angle_target > 0.0 && p.angle_target < 90.0)) {
    services_.show_warning(this, u8("Lỗi nhập liệu"),
                           u8("Bề rộng băng và bề rộng Taluy phải lớn hơn 0; góc nghiêng Taluy phải lớn hơn 0 "
                              "và nhỏ hơn 90 độ."));
    return;
  }
  result_ = p;
  accept();
}

ContourParamsDialog::ContourParamsDialog(QWidget* parent, const QString& def_interval, const QString& def_ratio,
                                         DesktopServices& services)
    : ModalDialog(parent, u8("Cài đặt thông số cắt tầng cố định"), 400, 250), services_(services) {
  container = entry_grid(body(), {{u8("Khoảng cách tầng (m):"), def_interval}, {u8("Tỷ lệ băng phẳng (0-1):"), def_ratio}},
                         entries);
}

std::optional<ContourParams> ContourParamsDialog::ask(QWidget* parent, const QString& def_interval,
                                                      const QString& def_ratio, DesktopServices& services) {
  ContourParamsDialog dialog(parent, def_interval, def_ratio, services);
  dialog.exec();
  return dialog.result();
}

void ContourParamsDialog::apply() {
  auto values = read_numbers(entries);
  if (!values) {
    services_.show_warning(this, u8("Lỗi"), u8("Vui lòng nhập số hợp lệ!"));
    return;
  }
  const ContourParams p{(*values)[0], (*values)[1]};
  if (!(std::isfinite(p.interval) && p.interval > 0.0) || !(p.ratio > 0.0 && p.ratio < 1.0)) {
    services_.show_warning(this, u8("Lỗi"),
                           u8("Khoảng cách tầng phải lớn hơn 0; tỷ lệ băng phẳng phải lớn hơn 0 và nhỏ hơn 1."));
    return;
  }
  result_ = p;
  accept();
}

}  // namespace lw
