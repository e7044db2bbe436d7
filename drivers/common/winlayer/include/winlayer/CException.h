#pragma once

// The exceptions of the window layer. CFile::Write throws a new
// CFileException by pointer; the catcher deletes it.
class CException
{
public:
    virtual ~CException() = default;
    // No message text exists for these exceptions: both answer 0.
    virtual int GetErrorMessage(char* text, unsigned size, unsigned* helpContext) const;
    virtual int ReportError(unsigned type, unsigned messageId) const;
};

class CFileException : public CException
{
};
