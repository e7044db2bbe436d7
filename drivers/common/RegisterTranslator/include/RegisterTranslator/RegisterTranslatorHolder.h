#pragma once

#include "RegisterTranslator/PRICtrlCom.h"
#include "RegisterTranslator/RegisterTranslator.h"
#include "board/BoardAccess.h"
#include "regmodel/VoltageUnitAdjuster.h"

// Owns a board's transport, voltage adjuster and translator. The register
// access builds the translator from the other two after construction; it is
// destroyed first so that it never outlives them.
class CRegisterTranslator
{
public:
    CRegisterTranslator(CBoardAccessIF* board, const VkrBoardVariant& variant);
    CRegisterTranslator(const CRegisterTranslator&) = delete;
    CRegisterTranslator& operator=(const CRegisterTranslator&) = delete;
    virtual ~CRegisterTranslator();

    reg::CRegisterTranslator* m_translator = nullptr;
    reg::CPRICtrlCom* m_transport;
    reg::CVoltageUnitAdjuster* m_adjuster;
};
