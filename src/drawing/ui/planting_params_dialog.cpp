/*
 * Builds the planting-row dialog from a table of labels and start texts plus a colour button, and
 * turns what the user leaves there into PlantingRowParams. The line edits in `entries` and the
 * string current_color hold the state until confirmation. apply() then passes both to
 * planting_params_from, and either shows its refusal or stores the result and closes the dialog.
 * The colour button works apart from that: it asks chooser_ and repaints itself.
 */
#include "drawing/ui/planting_params_dialog.h"

#include <cmath>

#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "pipeline/param_values.h"

namespace lw {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

std::optional<QString> platform_color(QWidget* parent, const QString& title, const QString& initial) {
  const QColor c = QColorDialog::getColor(QColor(initial), parent, title);
  // A cancelled QColorDialog returns an invalid colour; passing that on as an empty optional lets
  // choose_color() keep the current one.
  if (!c.isValid()) return std::nullopt;
  return c.name();  // #rrggbb
}

QLabel* field_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setPixelSize(12);
  label->setFont(f);
  return label;
}

}  // namespace

// An empty chooser, the default argument, is replaced by platform_color, so choose_color() can
// call chooser_ without testing it first.
RowPlantingParamsDialog::RowPlantingParamsDialog(QWidget* parent, DesktopServices& services, ColorChooser chooser)
    : ModalDialog(parent, u8("Cấu hình Phân luống & Hàng trồng"), 600, 680),
      services_(services),
      chooser_(chooser ? std::move(chooser) : ColorChooser(platform_color)) {
  btn_ok->setStyleSheet(
      "QPushButton { background-color: #1b5e20; color: #ffffff; border: none; border-radius: 6px; }"
      "QPushButton:hover { background-color: #144a18; }");

  auto* outer = new QVBoxLayout(body());
  outer->setContentsMargins(20, 20, 20, 20);
  container = new QFrame(body());
  outer->addWidget(container);
  auto* grid = new QGridLayout(container);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(20);
  grid->setVerticalSpacing(16);
  grid->setColumnStretch(1, 1);

  // The parser gets these texts by position, without labels, so adding or moving a row here needs
  // the matching change there.
  const std::pair<const char*, const char*> fields[] = {
      {"Giống cây trồng", "..."},
      {"Hướng hàng (độ so với Đông-Tây):", "0"},
      {"Bề rộng mặt luống (m) (0 = Không chia luống):", "3.0"},
      {"Khoảng cách Tim - Tim luống (m):", "3.0"},
      {"Khoảng cách Hàng - Hàng (m):", "1.0"},
      {"Khoảng cách cây - cây trên hàng (m)", "3"},
      {"Mép luống tối thiểu (hàng cách mép) (m):", "0.5"},
      {"Khoảng cách lùi biên lô (Offset biên) (m):", "1.5"},
      {"Hàng đầu tiên cách mép lô (m):", "2.0"},
      {"Độ dày nét vẽ (KML):", "2"},
  };
  int r = 0;
  for (const auto& [label_text, initial] : fields) {
    grid->addWidget(field_label(u8(label_text), container), r, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* entry = new QLineEdit(u8(initial), container);
    entry->setFixedWidth(150);
    grid->addWidget(entry, r, 1, Qt::AlignRight | Qt::AlignVCenter);
    entries.push_back(entry);
    ++r;
  }
  // After the ten fields r is 10, so the colour row takes grid row 10 and the stretch goes to the
  // empty row 11.
  grid->addWidget(field_label(u8("Màu hàng trồng (KML):"), container), r, 0, Qt::AlignLeft | Qt::AlignVCenter);
  btn_color = new QPushButton(container);
  btn_color->setFixedSize(150, 28);
  // Qt makes push buttons in a dialog auto-default; with that off, Enter in a field does not open
  // the colour chooser.
  btn_color->setAutoDefault(false);
  grid->addWidget(btn_color, r, 1, Qt::AlignRight | Qt::AlignVCenter);
  grid->setRowStretch(r + 1, 1);
  paint_color_button();
  connect(btn_color, &QPushButton::clicked, this, [this] { choose_color(); });
}

std::optional<PlantingRowParams> RowPlantingParamsDialog::ask(QWidget* parent, DesktopServices& services) {
  RowPlantingParamsDialog dialog(parent, services);
  dialog.exec();
  return dialog.result();
}

// The button's text and background both come from current_color and do not follow it by
// themselves, so this must run after each change of colour.
void RowPlantingParamsDialog::paint_color_button() {
  btn_color->setText(current_color);
  btn_color->setStyleSheet(QString("QPushButton { background-color: %1; color: #000000; border-radius: 6px; }"
                                   "QPushButton:hover { background-color: #CCCCCC; }")
                               .arg(current_color));
}

void RowPlantingParamsDialog::choose_color() {
  if (auto chosen = chooser_(this, u8("Chọn màu hàng trồng"), current_color)) {
    current_color = *chosen;
    paint_color_button();
  }
}

// The colour travels beside the entry texts, not among them. A refusal returns before accept(),
// leaving the dialog open and result_ as it was.
void RowPlantingParamsDialog::apply() {
  std::vector<std::string> texts;
  for (auto* entry : entries) texts.push_back(entry->text().toStdString());
  auto checked = planting_params_from(texts, current_color.toStdString());
  if (auto* refusal = std::get_if<ValueRefusal>(&checked)) {
    services_.show_warning(this, QString::fromStdString(refusal->title), QString::fromStdString(refusal->text));
    return;
  }
  result_ = std::move(std::get<PlantingRowParams>(checked));
  accept();
}

}  // namespace lw
