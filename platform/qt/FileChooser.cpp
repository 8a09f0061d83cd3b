/*
 * Shows Qt's dialogs for opening a file, saving one and choosing a folder, each first asking one
 * shared queue of test answers with its initial name, and returning a queued answer instead of
 * showing anything when there is one. The three share that queue, so queued answers are taken in
 * order whichever dialog asks. Cancel comes back as nothing.
 */
#include "platform/qt/FileChooser.h"

#include <utility>

#include <QFileDialog>

#include "platform/qt/QueuedAnswers.h"

namespace quillmere {

namespace {

// Requests are the initial names; an answer is a chosen path, or nothing for Cancel.
CQueuedAnswers<QString, std::optional<QString>>& TestAnswers() {
  static CQueuedAnswers<QString, std::optional<QString>> s_answers;
  return s_answers;
}

}  // namespace

std::optional<QString> CFileChooser::GetOpenFileName(QWidget* pParent, const QString& strInitial,
                                                     const QString& strDefaultSuffix) {
  // The outer optional says whether an answer was queued; the inner one is that answer, which may
  // itself be nothing, so a queued Cancel returns nothing without showing a dialog.
  if (std::optional<std::optional<QString>> strQueued = TestAnswers().Take(strInitial)) {
    return *strQueued;
  }
  QFileDialog dialog(pParent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // AnyFile lets the user name a file that does not exist yet, even when opening.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(strDefaultSuffix);
  if (!strInitial.isEmpty()) dialog.selectFile(strInitial);
  // A rejected dialog, or one accepted with nothing selected, counts as Cancel.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<QString> CFileChooser::GetSaveFileName(QWidget* pParent, const QString& strInitial,
                                                     const QString& strDefaultSuffix) {
  if (std::optional<std::optional<QString>> strQueued = TestAnswers().Take(strInitial)) {
    return *strQueued;
  }
  QFileDialog dialog(pParent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(strDefaultSuffix);
  if (!strInitial.isEmpty()) dialog.selectFile(strInitial);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<QString> CFileChooser::GetExistingDirectory(QWidget* pParent,
                                                          const QString& strInitial) {
  if (std::optional<std::optional<QString>> strQueued = TestAnswers().Take(strInitial)) {
    return *strQueued;
  }
  // The dialog gives an empty string for Cancel, which becomes nothing here.
  const QString strChosen = QFileDialog::getExistingDirectory(pParent, QString(), strInitial);
  if (strChosen.isEmpty()) return std::nullopt;
  return strChosen;
}

// Taken by the next of the three dialogs to run, whichever it is.
void CFileChooser::SetNextResult(std::optional<QString> strPath) {
  TestAnswers().Queue(std::move(strPath));
}

void CFileChooser::SetObserver(std::function<void(const QString&)> observer) {
  TestAnswers().SetObserver(std::move(observer));
}

void CFileChooser::Reset() { TestAnswers().Reset(); }

}  // namespace quillmere
