#include "message_boxes.hpp"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace servicepane {

void show_info(QWidget* parent, const QString& text, const QString& detail)
{
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Information, QStringLiteral("Info"), text, QMessageBox::Ok, parent);
    if (!detail.isEmpty())
        box->setDetailedText(detail);
    box->exec();
    delete box.data();  // null when the parent went while the box was up
}

void show_error(QWidget* parent, const QString& title, const QString& text, const QString& detail)
{
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    if (!detail.isEmpty())
        box->setDetailedText(detail);
    box->exec();
    delete box.data();
}

bool ask_to_confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept)
{
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton* yes = box->addButton(accept, QMessageBox::AcceptRole);
    QPushButton* no = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    box->exec();
    if (!box)
        return false;
    const bool accepted = box->clickedButton() == yes;
    delete box.data();
    return accepted;
}

}  // namespace servicepane
