// SPDX-License-Identifier: Apache-2.0
#include "identpane/box_words.hpp"

#include <QMessageBox>
#include <QRegularExpression>

namespace identpane {

namespace {

// A word of the language in lower case ("stopped", "pack's", "re-read"),
// as opposed to a name, which has capitals, figures, '_' or '/' in it.
bool plain_word(QStringView word)
{
    if (word.isEmpty() || !word.front().isLower())
        return false;
    for (const QChar c : word) {
        if (!c.isLower() && c != QLatin1Char('\'') && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

// A heading has no mark that ends or joins sentences, and one line.
bool heading(const QString& text)
{
    static const QRegularExpression marks(QStringLiteral("[.:;!?\\n]"));
    return !text.contains(marks);
}

QString with_capitals(QString text)
{
    // Where a sentence begins: the start, after a sentence's end, or a new line.
    static const QRegularExpression start(QStringLiteral("(?:^|[.!?]\\s+|\\n\\s*)\\K([^\\s,:;.]+)"));
    QRegularExpressionMatchIterator words = start.globalMatch(text);
    while (words.hasNext()) {
        const QRegularExpressionMatch word = words.next();
        if (plain_word(word.capturedView(1)))
            text[word.capturedStart(1)] = text[word.capturedStart(1)].toUpper();
    }
    return text;
}

QString with_one_stop(QString text)
{
    if (text.endsWith(QStringLiteral("...")) || text.endsWith(QLatin1Char('!')) || text.endsWith(QLatin1Char('?')))
        return text;
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QLatin1Char('.');
}

}  // namespace

QString as_sentences(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    return with_one_stop(with_capitals(trimmed));
}

void present(QMessageBox& box, const QString& text, const QString& detail)
{
    box.setTextFormat(Qt::PlainText);
    box.setText(heading(text) ? with_capitals(text.trimmed()) : as_sentences(text));
    if (!detail.trimmed().isEmpty())
        box.setDetailedText(as_sentences(detail));
}

}  // namespace identpane
