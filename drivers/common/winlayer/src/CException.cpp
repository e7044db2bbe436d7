/*
 * Both error queries answer 0 and leave their arguments untouched.
 */
#include "winlayer/CException.h"

int CException::GetErrorMessage(char*, unsigned, unsigned*) const
{
    return 0;
}

int CException::ReportError(unsigned, unsigned) const
{
    return 0;
}
