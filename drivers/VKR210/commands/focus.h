#pragma once

#include <cstdint>

#include "commands/command_support.h"

// The focus commands: assigning each channel's focus macro, and what a
// running focus macro reads (button kind, move position, channel) and
// reports (current position).

// focus.assign_macro(file [, channel mask])
class CMacroCategoryCmdFocus_AssignMacro : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdFocus_AssignMacro(CDialogInput& panel);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    std::uint32_t m_channelMask = 0;
};

// focus.button_kind
class CMacroCategoryCmdFocus_ButtonKind : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdFocus_ButtonKind(CDialogInput& panel);
    bool vfRun(CMacroPropertyIF* call) override;
};

// focus.current_position: read, or assigned
class CMacroCategoryCmdFocus_CurrentPosition : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdFocus_CurrentPosition(CDialogInput& panel);
    bool vfRun(CMacroPropertyIF* call) override;
};

// focus.init(): runs the focus macro of every channel that has one.
class CMacroCategoryCmdFocus_Init : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdFocus_Init(CDialogInput& panel);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    std::uint32_t m_channelCount;
};

// focus.focus_lock_flag: always 0
class CMacroCategoryCmdFocus_LockFlag : public CMacroCategoryBase
{
public:
    CMacroCategoryCmdFocus_LockFlag();
    bool vfRun(CMacroPropertyIF* call) override;
};

// focus.move_position
class CMacroCategoryCmdFocus_MovePosition : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdFocus_MovePosition(CDialogInput& panel);
    bool vfRun(CMacroPropertyIF* call) override;
};

// focus.get_ch
class CMacroCategoryCmdFocus_GetCh : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdFocus_GetCh(CDialogInput& panel);
    bool vfRun(CMacroPropertyIF* call) override;
};
