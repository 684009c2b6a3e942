#pragma once

#include <QPlainTextEdit>

// The log pane. A very long line is held as several blocks, because the pane lays out a block whole
// and a word-wrapped block of millions of characters takes minutes; only the blocks on screen are laid
// out. The pieces are joined again in text() and when the user copies, so no character is lost.
class LogPane : public QPlainTextEdit {
    Q_OBJECT

public:
    using QPlainTextEdit::QPlainTextEdit;

    // Lines of at most this many UTF-16 units stay in one block.
    static constexpr qsizetype kPieceLength = 4096;

    // Appends every '\n'-separated line of `text` at the end, in one edit, and scrolls the last into view.
    void appendLines(const QString& text);
    // The log as appended: its lines joined with '\n'.
    QString text() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    void appendBlocks(const QString& text);
    QString joinedText(int from, int to) const;
};
