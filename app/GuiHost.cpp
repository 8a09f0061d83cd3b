/*
 * Carries the engine's requests to the main window. A call made on the GUI thread acts at once; a
 * call from another thread is queued under m_mutex and carried out later by DeliverRequests on the
 * GUI thread. A question is queued with a shared SQuestion that the asking thread polls.
 * OpenQuestion shows the question's box, and the box's callback fills in the answer and wakes the
 * waiting thread. Reports of folders, files and errors bypass the queue and go straight into the
 * results store.
 */
#include "app/GuiHost.h"

#include <chrono>
#include <utility>

#include <QCoreApplication>
#include <QMessageBox>

#include "app/QuillmereDlg.h"
#include "engine/QuillmereJob.h"
#include "platform/qt/MessageBox.h"

namespace quillmere {

namespace {

// The length of one step of a worker's wait for an answer; g_bStop is looked at between steps.
constexpr std::chrono::milliseconds kAnswerPoll{10};

// Every box of the host carries the application's name as its title.
CMessageBox::SBox AppBox(const std::string& strText, EMsgIcon eIcon, EMsgButtons eButtons) {
  return {QCoreApplication::applicationName(), QString::fromStdString(strText), eIcon, eButtons};
}

}  // namespace

// The thread that constructs the host counts as the GUI thread; OnGuiThread compares against this
// id.
CGuiHost::CGuiHost(CQuillmereDlg& dlg) : m_dlg(dlg), m_idGui(std::this_thread::get_id()) {}

void CGuiHost::ShowMessage(const std::string& strText, EMsgIcon eIcon) {
  CMessageBox::Show(&m_dlg, AppBox(strText, eIcon, EMsgButtons::Ok));
}

// Any No marks the run as declined until BeginRun clears it, including the No that Ask returns
// when a stop ends its wait.
bool CGuiHost::AskYesNo(const std::string& strText) {
  const bool bYes = Ask(strText);
  if (!bYes) m_bDeclined = true;
  return bYes;
}

bool CGuiHost::Ask(const std::string& strText) {
  if (OnGuiThread()) {
    return CMessageBox::Show(&m_dlg, AppBox(strText, EMsgIcon::None, EMsgButtons::YesNo)) ==
           EMsgAnswer::Yes;
  }
  // Shared, because the queued request, m_arrOpen and the box's callback may all hold it after
  // this call returns on a stop.
  auto pQuestion = std::make_shared<SQuestion>();
  pQuestion->strText = strText;
  CMutexLock lock(m_mutex);
  m_arrRequests.push_back({ERequest::Question, std::string(), pQuestion});
  // CMutexLock keeps m_mutex held around each check of bAnswered and g_bStop.
  while (!pQuestion->bAnswered) {
    if (g_bStop) {
      // Set under the lock, so OpenQuestion skips a box that is not yet shown and DeliverRequests
      // closes one that is.
      pQuestion->bAbandoned = true;
      return false;
    }
    m_cvAnswer.WaitFor(m_mutex, kAnswerPoll);
  }
  return pQuestion->bYes;
}

void CGuiHost::OpenDocument(const std::string& strPath) {
  if (OnGuiThread()) {
    m_dlg.OpenForUser(strPath);
    return;
  }
  Queue({ERequest::OpenDocument, strPath, nullptr});
}

void CGuiHost::FocusClose() {
  if (OnGuiThread()) {
    m_dlg.OnFocusClose();
    return;
  }
  Queue({ERequest::FocusClose, std::string(), nullptr});
}

void CGuiHost::RequestClose() {
  if (OnGuiThread()) {
    m_dlg.OnAutoExit();
    return;
  }
  Queue({ERequest::RequestClose, std::string(), nullptr});
}

void CGuiHost::OnFolderCreated(const std::string& strPath) { m_results.AddFolder(strPath); }

void CGuiHost::OnFileCopied(const std::string& strDst) { m_results.AddFile(strDst); }

void CGuiHost::OnError(const std::string& strPath, const CSysError& err) {
  m_results.AddError(strPath, err);
}

void CGuiHost::Queue(SRequest request) {
  CMutexLock lock(m_mutex);
  m_arrRequests.push_back(std::move(request));
}

// Works in three steps: prune m_arrOpen and take requests out under the lock, then close abandoned
// boxes, then act on the requests without the lock.
void CGuiHost::DeliverRequests(EDeliver eDeliver) {
  std::vector<SRequest> arrRequests;
  std::vector<QPointer<QMessageBox>> arrAbandonedBoxes;
  {
    CMutexLock lock(m_mutex);
    // Answered questions are dropped from m_arrOpen; abandoned ones are dropped too, after their
    // boxes are noted for closing.
    std::erase_if(m_arrOpen, [&arrAbandonedBoxes](const std::shared_ptr<SQuestion>& pQuestion) {
      if (pQuestion->bAbandoned) arrAbandonedBoxes.push_back(pQuestion->pBox);
      return pQuestion->bAnswered || pQuestion->bAbandoned;
    });
    if (eDeliver == EDeliver::All) {
      arrRequests.swap(m_arrRequests);
    } else {
      // DocumentsOnly takes out only OpenDocument requests; questions, focus and close requests
      // stay queued in order for a later All, so a worker asking a question keeps waiting.
      std::erase_if(m_arrRequests, [&arrRequests](SRequest& request) {
        if (request.eKind != ERequest::OpenDocument) return false;
        arrRequests.push_back(std::move(request));
        return true;
      });
    }
  }
  // Outside the lock: closing a box answers it, which takes the lock, and a box or a
  // close runs the event loop while the worker may need the lock.
  // Questions the worker has given up: their boxes close, and nothing follows.
  for (const QPointer<QMessageBox>& pBox : arrAbandonedBoxes) {
    // The QPointer is null when the box is already gone; done(No) on a live box runs its answer
    // callback.
    if (pBox) pBox->done(QMessageBox::No);
  }
  for (SRequest& request : arrRequests) {
    switch (request.eKind) {
      case ERequest::Question:
        OpenQuestion(request.pQuestion);
        break;
      case ERequest::OpenDocument:
        m_dlg.OpenForUser(request.strPath);
        break;
      case ERequest::FocusClose:
        m_dlg.OnFocusClose();
        break;
      case ERequest::RequestClose:
        m_dlg.OnAutoExit();
        break;
    }
  }
}

// The worker may have given up between queuing the question and now; then no box is shown.
void CGuiHost::OpenQuestion(const std::shared_ptr<SQuestion>& pQuestion) {
  {
    CMutexLock lock(m_mutex);
    if (pQuestion->bAbandoned) return;
  }
  // Kept so that a later DeliverRequests can close this box if the worker abandons the question.
  m_arrOpen.push_back(pQuestion);
  pQuestion->pBox =
      CMessageBox::Open(&m_dlg, AppBox(pQuestion->strText, EMsgIcon::None, EMsgButtons::YesNo),
                        [this, pQuestion](EMsgAnswer eAnswer) {
                          // Runs on the GUI thread when the box is answered; NotifyAll wakes the
                          // waiting worker, which sees bAnswered at its next check.
                          CMutexLock lock(m_mutex);
                          pQuestion->bYes = eAnswer == EMsgAnswer::Yes;
                          pQuestion->bAnswered = true;
                          m_cvAnswer.NotifyAll();
                        });
}

}  // namespace quillmere
