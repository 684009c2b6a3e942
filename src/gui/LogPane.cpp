#include "gui/LogPane.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <vector>

namespace {

// Marks a block that continues the line of the block before it.
constexpr int kContinuation = 1;

// A cut never separates a surrogate pair or a base character from its marks or joiner.
qsizetype pieceEnd(const QString& line, qsizetype start, qsizetype end) {
    if (end >= line.size()) return line.size();
    qsizetype cut = end;
    while (cut > start + 1 && (line[cut].isLowSurrogate() || line[cut].isMark() ||
                               line[cut] == QChar(0x200D) || line[cut - 1] == QChar(0x200D)))
        --cut;
    // A run of marks longer than a piece: cut between UTF-16 pairs at least.
    if (cut == start + 1 && end - start > 1) cut = line[end].isLowSurrogate() ? end - 1 : end;
    return cut;
}

}  // namespace

namespace {

bool holdsLongLine(const QString& text) {
    qsizetype lineStart = 0;
    for (;;) {
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if ((lineEnd < 0 ? text.size() : lineEnd) - lineStart > LogPane::kPieceLength) return true;
        if (lineEnd < 0) return false;
        lineStart = lineEnd + 1;
    }
}

}  // namespace

void LogPane::appendLines(const QString& text) {
    appendBlocks(text);
    // Qt follows only while the end is in view; a scroll up or a lower window would stop it.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogPane::appendBlocks(const QString& text) {
    // The common case needs neither a copy of the text nor a walk over the new blocks.
    if (!holdsLongLine(text)) {
        appendPlainText(text);
        return;
    }
    QString pieces;
    pieces.reserve(text.size() + text.size() / kPieceLength + 1);
    std::vector<bool> continued;
    qsizetype lineStart = 0;
    for (;;) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0) lineEnd = text.size();
        const QString line = text.mid(lineStart, lineEnd - lineStart);
        qsizetype start = 0;
        do {
            const qsizetype end = pieceEnd(line, start, start + kPieceLength);
            if (!continued.empty()) pieces += QLatin1Char('\n');
            pieces += QStringView(line).mid(start, end - start);
            continued.push_back(start > 0);
            start = end;
        } while (start < line.size());
        if (lineEnd == text.size()) break;
        lineStart = lineEnd + 1;
    }

    const int first = document()->isEmpty() ? 0 : blockCount();
    appendPlainText(pieces);
    QTextBlock block = document()->findBlockByNumber(first);
    for (std::size_t i = 0; i < continued.size() && block.isValid(); ++i, block = block.next()) {
        if (continued[i]) block.setUserState(kContinuation);
    }
}

QString LogPane::text() const { return joinedText(0, document()->characterCount()); }

QMimeData* LogPane::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* selection = new QMimeData;
    selection->setText(joinedText(cursor.selectionStart(), cursor.selectionEnd()));
    return selection;
}

// The characters between two document positions, with the breaks between pieces of a line left out.
QString LogPane::joinedText(int from, int to) const {
    QString out;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() > from && block.userState() != kContinuation) out += QLatin1Char('\n');
        const int start = std::max(from - block.position(), 0);
        const int end = std::min(to - block.position(), block.length() - 1);
        if (end > start) out += block.text().mid(start, end - start);
    }
    return out;
}
