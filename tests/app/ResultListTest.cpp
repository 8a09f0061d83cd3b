// The window's results list without a display: the compact store the worker fills and
// the table model the list shows, with its heading and what Ctrl+C copies.
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <QSignalSpy>
#include <QTest>

#include "app/ResultListModel.h"
#include "app/ResultStore.h"
#include "engine/Path.h"

namespace quillmere {
namespace {

QString Cell(const CResultListModel& model, int nRow, int nColumn, int nRole = Qt::DisplayRole) {
  return model.data(model.index(nRow, nColumn), nRole).toString();
}

class TestResultList : public QObject {
  Q_OBJECT

 private slots:
  // A test run lists folders, files and errors as they come, which is the log's order;
  // a real run lists its errors alone. Paths are shown as the log writes them.
  void rowsInTheLogsOrderAndText() {
    struct SRow {
      const char* pszName;
      bool bListAll;
      std::vector<EResultKind> arrKinds;  // of the rows kept
    };
    const SRow kRows[] = {
        {"test run: everything",
         true,
         {EResultKind::Folder, EResultKind::Error, EResultKind::File, EResultKind::File}},
        {"real run: errors alone", false, {EResultKind::Error}},
    };
    const std::string strControl = "/dst/new\nline.txt";
    for (const SRow& row : kRows) {
      CResultStore store;
      CResultListModel model(store);
      model.BeginRun(row.bListAll);
      store.AddFolder("/dst/a/bb");
      store.AddError("/dst/locked", CSysError::FromCode(EACCES));
      store.AddFile(strControl);
      store.AddFile("/dst/\xC3\xA9t\xC3\xA9/b\xC2\x85.txt");
      model.Refresh();

      QCOMPARE(model.rowCount(), int(row.arrKinds.size()));
      for (int i = 0; i < model.rowCount(); ++i) {
        QVERIFY2(model.Row(i).eKind == row.arrKinds[size_t(i)], row.pszName);
      }
      const int nError = row.bListAll ? 1 : 0;
      QCOMPARE(Cell(model, nError, CResultListModel::kColKind), QStringLiteral("ERROR"));
      QCOMPARE(Cell(model, nError, CResultListModel::kColPath), QStringLiteral("/dst/locked"));
      QCOMPARE(Cell(model, nError, CResultListModel::kColReason),
               QStringLiteral("Permission denied"));
      QCOMPARE(model.Row(nError).nCode, EACCES);
      if (!row.bListAll) continue;
      QCOMPARE(Cell(model, 0, CResultListModel::kColKind), QStringLiteral("New folder"));
      QCOMPARE(Cell(model, 2, CResultListModel::kColKind), QStringLiteral("Copy"));
      QCOMPARE(Cell(model, 2, CResultListModel::kColReason), QString());
      // Escaped exactly as the log escapes it; the raw path stays for opening its folder.
      QCOMPARE(Cell(model, 2, CResultListModel::kColPath),
               QString::fromUtf8(PrintablePath(strControl)));
      QCOMPARE(Cell(model, 2, CResultListModel::kColPath), QStringLiteral("/dst/new\\x0Aline.txt"));
      QCOMPARE(model.Row(2).strPath, strControl);
      QCOMPARE(Cell(model, 3, CResultListModel::kColPath),
               QStringLiteral("/dst/\u00E9t\u00E9/b\\xC2\\x85.txt"));
      // The whole path in the tooltip, whatever the column's width cuts off.
      QCOMPARE(Cell(model, 2, CResultListModel::kColPath, Qt::ToolTipRole),
               Cell(model, 2, CResultListModel::kColPath));
    }
  }

  // Views hear of rows only at Refresh, in one insertion per tick, and a new run starts
  // from an empty list.
  void rowsAppearAtRefresh() {
    CResultStore store;
    CResultListModel model(store);
    model.BeginRun(true);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    store.AddFile("/dst/a");
    store.AddFile("/dst/b");
    QCOMPARE(model.rowCount(), 0);
    model.Refresh();
    model.Refresh();
    store.AddFile("/dst/c");
    model.Refresh();
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(inserted[0][1].toInt(), 0);
    QCOMPARE(inserted[0][2].toInt(), 1);
    QCOMPARE(inserted[1][1].toInt(), 2);
    QCOMPARE(inserted[1][2].toInt(), 2);

    model.BeginRun(false);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(store.Size(), size_t(0));
    QCOMPARE(model.HeadingText(), QStringLiteral("No errors"));
  }

  void heading_data() {
    QTest::addColumn<bool>("bListAll");
    QTest::addColumn<int>("nFolders");
    QTest::addColumn<int>("nFiles");
    QTest::addColumn<int>("nErrors");
    QTest::addColumn<QString>("strHeading");
    const QString strHint = QStringLiteral("; double-click an error to open its folder");
    QTest::newRow("real run, no errors") << false << 2 << 3 << 0 << "No errors";
    QTest::newRow("real run, one error") << false << 0 << 0 << 1 << "1 error" + strHint;
    QTest::newRow("real run, errors") << false << 0 << 0 << 3 << "3 errors" + strHint;
    QTest::newRow("test run") << true << 1 << 2 << 0
                              << "Test Mode: 1 folder would be created, 2 files would be copied";
    QTest::newRow("test run with errors")
        << true << 0 << 1 << 2
        << "Test Mode: 0 folders would be created, 1 file would be copied, 2 errors" + strHint;
  }
  void heading() {
    QFETCH(bool, bListAll);
    QFETCH(int, nFolders);
    QFETCH(int, nFiles);
    QFETCH(int, nErrors);
    QFETCH(QString, strHeading);
    CResultStore store;
    CResultListModel model(store);
    model.BeginRun(bListAll);
    for (int i = 0; i < nFolders; ++i) store.AddFolder("/dst/f" + std::to_string(i));
    for (int i = 0; i < nFiles; ++i) store.AddFile("/dst/x" + std::to_string(i));
    for (int i = 0; i < nErrors; ++i) {
      store.AddError("/dst/e" + std::to_string(i), CSysError::FromCode(EIO));
    }
    QCOMPARE(model.HeadingText(), strHeading);
    QCOMPARE(model.HasErrors(), nErrors > 0);
  }

  // What Ctrl+C copies: the selected rows in the list's order, once each, the reason
  // after a tab for an error.
  void copiedText() {
    CResultStore store;
    CResultListModel model(store);
    model.BeginRun(true);
    store.AddFolder("/dst/a");
    store.AddError("/dst/a/x\ty", CSysError::FromCode(ENOSPC));
    store.AddFile("/dst/a/z");
    model.Refresh();
    QCOMPARE(model.RowsText({2, 0, 2, 7, -1}), QStringLiteral("/dst/a\n/dst/a/z\n"));
    QCOMPARE(model.RowsText({1}), QStringLiteral("/dst/a/x\\x09y\tNo space left on device\n"));
    QCOMPARE(model.RowsText({}), QString());
  }

  // Past the limits rows are counted, not kept, and the heading says how many are.
  void limitsCountWhatTheyDoNotKeep() {
    struct SRow {
      const char* pszName;
      CResultStore::SLimits limits;
      size_t nKept;
    };
    const SRow kRows[] = {
        {"rows", {3, 1000}, 3}, {"bytes", {100, 16}, 2},  // "/dst/fN" and its NUL take 8 bytes
    };
    for (const SRow& row : kRows) {
      CResultStore store(row.limits);
      CResultListModel model(store);
      model.BeginRun(true);
      for (int i = 0; i < 5; ++i) store.AddFile("/dst/f" + std::to_string(i));
      model.Refresh();
      QVERIFY2(store.Size() == row.nKept, row.pszName);
      QCOMPARE(store.Counts().nFiles, size_t(5));
      QCOMPARE(store.Counts().nNotKept, 5 - row.nKept);
      QCOMPARE(Cell(model, int(row.nKept) - 1, CResultListModel::kColPath),
               QStringLiteral("/dst/f") + QString::number(row.nKept - 1));
      QVERIFY(model.HeadingText().endsWith(QStringLiteral("(the first ") +
                                           QString::number(row.nKept) +
                                           QStringLiteral(" are listed)")));
    }
  }

  // A path longer than a block of the store, between ordinary ones, comes back whole.
  void pathLongerThanABlock() {
    CResultStore store;
    store.Begin(true);
    const std::string strLong = "/dst/" + std::string(3 << 20, 'x');
    store.AddFile("/dst/before");
    store.AddError(strLong, CSysError::FromCode(ENAMETOOLONG));
    store.AddFile("/dst/after");
    QCOMPARE(store.Size(), size_t(3));
    QCOMPARE(store.Row(0).strPath, std::string("/dst/before"));
    QVERIFY(store.Row(1).strPath == strLong);
    QCOMPARE(store.Row(1).nCode, ENAMETOOLONG);
    QCOMPARE(store.Row(2).strPath, std::string("/dst/after"));
  }

  // A million rows, added by a worker while the list takes them in at every tick. With
  // paths of 44 bytes the store takes 51.4 bytes per row (measured: 51,381,760 bytes):
  // the path and its NUL, 6 bytes of index, and the slack of the growing index arrays.
  // The bound below allows 8 bytes of index and slack per row, plus the blocks' last
  // MiB. (With the window's table showing the million rows, the process's heap grew by
  // 62.0 bytes per row in all: the table's header keeps 10.6 bytes per row.)
  void aMillionRowsTakeUnderEightBytesPerRowBeyondTheirPaths() {
    constexpr int kRows = 1'000'000;
    CResultStore store;
    CResultListModel model(store);
    model.BeginRun(true);
    auto Path = [](int i) {
      char szPath[64];
      std::snprintf(szPath, sizeof szPath, "/home/user/Backup/Photos/2026/IMG_%06d.raw", i);
      return std::string(szPath);
    };
    const size_t nPathBytes = Path(0).size();
    QCOMPARE(nPathBytes, size_t(44));  // a photo in a backup, as paths go
    std::thread worker([&store, &Path] {
      for (int i = 0; i < kRows; ++i) {
        if (i % 1000 == 999) {
          store.AddError(Path(i), CSysError::FromCode(EACCES));
        } else {
          store.AddFile(Path(i));
        }
      }
    });
    while (model.rowCount() < kRows) {
      model.Refresh();
      // What a repaint reads meanwhile.
      if (model.rowCount() > 0) QVERIFY(!Cell(model, model.rowCount() - 1, 1).isEmpty());
      std::this_thread::yield();
    }
    worker.join();
    model.Refresh();

    QCOMPARE(model.rowCount(), kRows);
    QCOMPARE(Cell(model, 0, CResultListModel::kColPath), QString::fromStdString(Path(0)));
    QCOMPARE(Cell(model, kRows - 1, CResultListModel::kColKind), QStringLiteral("ERROR"));
    QCOMPARE(Cell(model, kRows - 1, CResultListModel::kColPath),
             QString::fromStdString(Path(kRows - 1)));
    QCOMPARE(store.Counts().nErrors, size_t(kRows / 1000));
    const size_t nBytes = store.MemoryBytes();
    qInfo("%d rows of %zu-byte paths: %zu bytes, %.1f per row", kRows, nPathBytes, nBytes,
          double(nBytes) / kRows);
    QVERIFY(nBytes <= kRows * (nPathBytes + 1 + 8) + (size_t(1) << 20));
  }

  void containingFolder() {
    struct SRow {
      const char* pszPath;
      const char* pszFolder;
    };
    const SRow kRows[] = {
        {"/dst/a/x.txt", "/dst/a"}, {"/dst/a/", "/dst"}, {"/x", "/"},
        {"Backup/x", "Backup"},     {"x", "."},          {"/dst//a", "/dst"},
    };
    for (const SRow& row : kRows) {
      QCOMPARE(ContainingFolder(row.pszPath), std::string(row.pszFolder));
    }
  }
};

}  // namespace
}  // namespace quillmere

QTEST_GUILESS_MAIN(quillmere::TestResultList)
#include "ResultListTest.moc"
