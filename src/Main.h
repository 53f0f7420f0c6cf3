#pragma once

// How the window works
//
// Value entry. A key typed into a value field first meets the field's key filter
// (DecKeyPress, HexKeyPress, eCharKeyPress), which may drop or change it. On the key's
// release the field's key-up handler (eDecKeyUp ... eHexLSBKeyUp) runs:
//   guard      GuardEnter marks the field as the one being edited (ActiveEdit), so the
//              refresh below never writes into it while the user types;
//   text rule  the field's text is read with text::StrToInt, the integer text rule; a text
//              it rejects throws text::ConvertError and ends the handler;
//   UpdateAll  Value is shown in every other field, the binary displays, the note name and
//              the character, and the out-of-range captions turn red;
//   slider     UpdateNote moves the note slider, whose SetPosition runs tbNoteChange nested,
//              inside the same handler: it re-reads the note from the slider and refreshes
//              again (folding a negative Value into the 16-bit range on the way).
// GuardLeave then releases the guard. A handler that stops early (an empty field, an error)
// keeps it until the focus leaves the field (eExit).
//
// Dispatch. Every event that comes from Qt runs its handler through tk::Dispatch, which
// catches any exception (above all the ConvertError of the text rule) and shows it in an
// error box. Handlers our own code raises (SetText, SetPosition, SetItemIndex) run directly,
// so an error in a nested handler ends the outer one too and is shown once.
//
// The remembered hex bytes. The hex MSB and LSB fields skip a byte equal to the last one
// they applied (LastHexMSB, LastHexLSB). The program has always kept them as variables of
// the process, not of a window: they are never reset, so a window made later (or made
// again) still skips the byte typed last in any window, and tests reset them by hand.
//
// SysEx checksum. Any change of the SysEx line, the method or the start byte evaluates the
// line again (eMidiStringChange); a complete message writes its tidied text back, which
// evaluates once more, nested.

#include "dumpwin/Services.h"
#include "sysex/Line.h"
#include "toolkit/Form.h"

#include <QPointer>
#include <cstdint>

namespace kavrel::tk {
class Button;
class Edit;
class Label;
class Panel;
class RadioGroup;
class Slider;
class StatusBar;
class Timer;
class UpDown;
} // namespace kavrel::tk

// The last byte each hex 14-bit field applied; shared by every window of the process and
// never reset, so typing the same byte again changes nothing.
extern std::int32_t LastHexMSB;
extern std::int32_t LastHexLSB;

// The one window: value notations above, the SysEx checksum below. The dump windows' "Use in
// checksum line" fills its SysEx line through the line target.
class TfMain : public kavrel::tk::Form, public kavrel::dumpwin::ChecksumLineTarget {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
    ~TfMain() override;

    // The start byte first (choosing a sum method reads it from its field), then the method,
    // then the line, each through its control as a user's change would run.
    void PutInLine(const std::string& line,
                   std::optional<kavrel::dumpwin::LineMethod> method) override;

    // The resting text of the status bar, restored by the timer.
    static const char* const RestingText;

    // The controls, made and placed from the layout table (MainLayout.cpp).
    kavrel::tk::Panel* Panel1;
    kavrel::tk::Label *Label1, *Label3, *Label4, *Label5, *Label7, *Label8, *Label9, *Label10,
        *Label11, *Label12, *Label17;
    kavrel::tk::Label *lMidi14, *lCharacter, *lMidiNote, *lNote, *lBin, *l14Bin, *lStartByte,
        *lCheckSum;
    kavrel::tk::Edit *eDec, *eHex, *eMSB, *eLSB, *eHexMSB, *eHexLSB, *eChar, *eMidiString,
        *eCheckStart;
    kavrel::tk::Slider* tbNote;
    kavrel::tk::UpDown* udCheckStart;
    kavrel::tk::Button* bReplaceChkSum;
    kavrel::tk::RadioGroup* rgCheckType;
    kavrel::tk::StatusBar* StatusBar1;
    kavrel::tk::Timer* Timer1;

    // The handlers the controls are bound to (BindEvents).

    // Window events.
    void FormShow(QObject* Sender);
    void FormActivate(QObject* Sender);

    // Value entry.
    void DecKeyPress(QObject* Sender, char& Key);
    void HexKeyPress(QObject* Sender, char& Key);
    void eDecKeyUp(QObject* Sender, std::uint16_t Key);
    void eHexKeyUp(QObject* Sender, std::uint16_t Key);
    void eMSBKeyUp(QObject* Sender, std::uint16_t Key);
    void eLSBKeyUp(QObject* Sender, std::uint16_t Key);
    void eHexMSBKeyUp(QObject* Sender, std::uint16_t Key);
    void eHexLSBKeyUp(QObject* Sender, std::uint16_t Key);
    void eCharKeyPress(QObject* Sender, char& Key);
    void tbNoteChange(QObject* Sender);
    void eExit(QObject* Sender);

    // SysEx checksum.
    void eMidiStringChange(QObject* Sender);
    void rgCheckTypeClick(QObject* Sender);
    void eCheckStartChange(QObject* Sender);
    void bReplaceChkSumClick(QObject* Sender);
    void Timer1Timer(QObject* Sender);

private:
    friend struct TfMainProbe; // the tests' read-only view of the state below

    void CreateControls();
    void BindEvents();

    // Refresh of every value display from Value.
    void UpdateAll(QWidget* source);
    void UpdateFields(QWidget* source);
    void UpdateBinary();
    void UpdateNote();
    void UpdateCharacter();

    // Shows the checksum of a complete message and keeps it in CheckSum.
    void ShowCheckSum(const kavrel::sysex::Evaluation& evaluation);

    // The key release in one of the four 14-bit fields (decimal or hex, MSB or LSB).
    void Midi14KeyUp(kavrel::tk::Edit* field, std::uint16_t key);
    void GuardEnter(QWidget* sender);
    void GuardLeave(QWidget* sender);
    void SetCheckSumLook(bool error);
    void Highlight(kavrel::tk::Label* caption, bool red);

    std::int32_t Value = 0;
    QWidget* ActiveEdit = nullptr; // the field whose handler is in progress (the edit guard)
    std::int32_t StartByte = 0;
    std::int32_t ByteCount = 0;
    std::uint8_t CheckSum = 0;
    bool activated_ = false;
    bool lineHasCheckSum_ = false; // the current line's last evaluation produced a checksum
};

// The window of the running program; null until it is created.
extern QPointer<TfMain> fMain;
