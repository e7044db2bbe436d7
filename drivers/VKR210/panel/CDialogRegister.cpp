/*
 * Implements the panel's locked send state and its construction from a translator holder that may
 * be null or empty.
 */
#include "panel/CDialogRegister.h"

#include "RegisterTranslator/RegisterTranslatorHolder.h"

namespace {

reg::CRegisterTranslator* TranslatorOf(std::shared_ptr<CRegisterTranslator>* holder)
{
    return holder != nullptr && *holder ? (*holder)->m_translator : nullptr;
}

}  // namespace

CDialogRegister::CDialogRegister(std::shared_ptr<CRegisterTranslator>* translator)
    : CVariableSizedDialog(kTemplateId), m_translator(translator), m_registerList(TranslatorOf(translator))
{
}

bool CDialogRegister::GetSendResult()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sendResult;
}

bool CDialogRegister::IsBusy()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_busy;
}

void CDialogRegister::BeginSend()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_busy = true;
}

// Result and busy flag change under one lock, so a poller that sees busy cleared then reads the
// finished send's result.
void CDialogRegister::EndSend(bool result)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_sendResult = result;
    m_busy = false;
}
