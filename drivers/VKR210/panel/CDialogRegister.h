#pragma once

#include <memory>
#include <mutex>

#include "regmodel/RegisterListCtrl.h"
#include "winlayer/CVariableSizedDialog.h"

class CRegisterTranslator;

// The register panel: the state of sending the loaded register definitions
// (ALL SEND) and the list of register items last shown. No window is made.
// The busy flag and the send result change only under the panel's lock, so
// another thread may poll them while a send runs.
class CDialogRegister : public CVariableSizedDialog
{
public:
    static constexpr std::uint32_t kTemplateId = 106;

    // `translator` is the input panel's shared pointer; the panel keeps its
    // address, never a share of its own.
    explicit CDialogRegister(std::shared_ptr<CRegisterTranslator>* translator);

    // The result of the last ALL SEND; true before the first one.
    bool GetSendResult();
    bool IsBusy();
    // An ALL SEND: BeginSend marks the panel busy, the caller sends without
    // the lock, EndSend stores the result and clears busy.
    void BeginSend();
    void EndSend(bool result);

    std::shared_ptr<CRegisterTranslator>* GetTranslator() const { return m_translator; }
    bool IsInformationLoaded() const { return m_informationLoaded; }
    void SetInformationLoaded(bool loaded) { m_informationLoaded = loaded; }
    CRegisterListCtrl& GetRegisterList() { return m_registerList; }

private:
    std::shared_ptr<CRegisterTranslator>* m_translator;
    std::mutex m_lock;
    bool m_busy = false;
    bool m_informationLoaded = false;
    bool m_sendResult = true;
    CRegisterListCtrl m_registerList;
};
