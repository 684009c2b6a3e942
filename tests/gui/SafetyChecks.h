#pragma once

// The checks a hostile row ends with: nothing that was there before is gone or changed, every encoder
// that ran had its line in the log first and got only the standard descriptors, and the window still
// reacts.

#include <QComboBox>
#include <QCryptographicHash>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "WindowHarness.h"
#include "fake_encoder/FakeEncoder.h"

namespace vmc::test {

// Everything under a folder, by path: links by their target, regular files by a hash of their bytes.
// Nothing is followed and nothing but regular files is opened, so FIFOs and devices are safe here.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot snapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    Snapshot files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::file_status status = entry.symlink_status();
        std::string what = "other";
        if (fs::is_symlink(status)) {
            what = "link " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            what = "folder";
        } else if (fs::is_regular_file(status)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            what = "file " +
                   QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
                       .toHex()
                       .toStdString();
        }
        files[entry.path().string()] = what;
    }
    return files;
}

// Nothing under `root` from `before` is gone or changed; new entries appear only under `output` or as
// one of `alsoNew`.
inline void checkNothingLost(const Snapshot& before, const std::filesystem::path& root,
                             const std::filesystem::path& output, const std::vector<std::string>& alsoNew) {
    const Snapshot after = snapshot(root);
    for (const auto& [path, what] : before) {
        QVERIFY2(after.count(path) == 1, ("gone: " + path).c_str());
        QVERIFY2(after.at(path) == what, ("changed: " + path).c_str());
    }
    for (const auto& [path, what] : after) {
        const bool inOutput = path.rfind(output.string() + "/", 0) == 0;
        const bool allowed = std::find(alsoNew.begin(), alsoNew.end(), path) != alsoNew.end();
        QVERIFY2(before.count(path) == 1 || inOutput || allowed, ("appeared: " + path).c_str());
    }
}

// Each encoder that ran had its command line logged before it started, and got only descriptors 0, 1
// and 2, with its input on the null device.
inline void checkLoggedFirst(const std::filesystem::path& runsLog, Window& w) {
    const std::vector<fake::Run> runs = fake::readRuns(runsLog.string());
    const QStringList lines = w.logLines();
    std::vector<int> commandLines;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1Char('"'))) commandLines.push_back(i);
    QVERIFY(runs.size() <= commandLines.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        QVERIFY(w.lineTimes.at(commandLines[i]) < runs[i].wallTimeNs);
        QCOMPARE(runs[i].openDescriptors, (std::vector<int>{0, 1, 2}));
        QCOMPARE(runs[i].standardInput, std::string("/dev/null"));
    }
}

// The window is shown and reacts: a codec pick swaps the quality list.
inline void checkStillUsable(Window& w) {
    QVERIFY(w.form.isVisible());
    QComboBox* codec = w.list("codecComboBox");
    QComboBox* quality = w.list("crfComboBox");
    codec->setFocus();
    QTest::keyClick(codec, Qt::Key_End);
    QCOMPARE(quality->count(), 4);
    QTest::keyClick(codec, Qt::Key_Home);
    QCOMPARE(quality->count(), 16);
}

}  // namespace vmc::test
