/*
 * Creates the board transport and the voltage adjuster that works through it, and owns both along
 * with the translator.
 */
#include "RegisterTranslator/RegisterTranslatorHolder.h"

// Members are initialised in declaration order, so m_transport must be declared ahead of
// m_adjuster, which receives its pointer.
CRegisterTranslator::CRegisterTranslator(CBoardAccessIF* board, const VkrBoardVariant& variant)
    : m_transport(new reg::CPRICtrlCom(board, variant)), m_adjuster(new reg::CVoltageUnitAdjuster(m_transport))
{
}

CRegisterTranslator::~CRegisterTranslator()
{
    delete m_translator;
    delete m_transport;
    delete m_adjuster;
}
