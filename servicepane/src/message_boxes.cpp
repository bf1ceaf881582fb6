// SPDX-License-Identifier: Apache-2.0
#include "message_boxes.hpp"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "identpane/box_words.hpp"

namespace servicepane {

namespace {

// Enter takes `button`, also in a box with details to show, whose button
// would otherwise have the focus and expand them.
void take_enter(QMessageBox& box, QMessageBox::StandardButton button)
{
    box.setDefaultButton(button);
    box.button(button)->setFocus();
}

void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text, const QString& detail)
{
    QPointer<QMessageBox> box = new QMessageBox(icon, title, {}, QMessageBox::Ok, parent);
    identpane::present(*box, text, detail);
    take_enter(*box, QMessageBox::Ok);
    box->exec();
    delete box.data();  // null when the parent went while the box was up
}

}  // namespace

void show_info(QWidget* parent, const QString& text, const QString& detail)
{
    show_box(parent, QMessageBox::Information, QStringLiteral("Info"), text, detail);
}

void show_error(QWidget* parent, const QString& title, const QString& text, const QString& detail)
{
    show_box(parent, QMessageBox::Critical, title, text, detail);
}

void show_warning(QWidget* parent, const QString& title, const QString& text, const QString& detail)
{
    show_box(parent, QMessageBox::Warning, title, text, detail);
}

bool ask_to_confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept,
                    const QString& decline, QPointer<QMessageBox>* open)
{
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, title, {}, QMessageBox::NoButton, parent);
    identpane::present(*box, text);
    QString taken;
    QPushButton* yes = box->addButton(with_mnemonic(accept, taken), QMessageBox::AcceptRole);
    QPushButton* no = box->addButton(with_mnemonic(decline, taken), QMessageBox::RejectRole);
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    no->setFocus();
    if (open)
        *open = box;
    box->exec();
    if (!box)
        return false;
    const bool accepted = box->clickedButton() == yes;
    delete box.data();
    return accepted;
}

QString with_mnemonic(const QString& text, QString& taken)
{
    if (text.contains(QLatin1Char('&')))
        return text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar letter = text[i].toLower();
        if (letter.isLetterOrNumber() && !taken.contains(letter)) {
            taken += letter;
            return text.left(i) + QLatin1Char('&') + text.mid(i);
        }
    }
    return text;
}

}  // namespace servicepane
