#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;

namespace kavrel::midi {
class Backend;
}

namespace kavrel::dumpwin {

class Services;

// A request to send and where its replies come from.
struct RequestChoice {
    QString to;   // the output port the request goes to
    QString from; // the input port the replies come from
    std::vector<std::uint8_t> bytes;
};

// Asks for a request in hex (checked as it is typed), the output port to send it to and the
// input port the replies come from; this program's own ports are never listed. Starts on the
// request and the ports chosen last. OK stays off until the text is one SysEx message and
// both ports are there.
class RequestDialog : public QDialog {
    Q_OBJECT
public:
    explicit RequestDialog(Services& services, QWidget* parent = nullptr);
    ~RequestDialog() override;

    QPlainTextEdit* Text() const { return text_; }
    QLabel* Check() const { return check_; } // what the text is, or why it is no request
    QComboBox* To() const { return to_; }
    QComboBox* From() const { return from_; }
    QLabel* Problem() const { return problem_; } // no MIDI system, no ports
    bool Ready() const;
    RequestChoice Choice() const;
    void Remember() const;

private:
    void Fill();
    void UpdateCheck();

    Services& services_;
    QPlainTextEdit* text_;
    QLabel* check_;
    QComboBox* to_;
    QComboBox* from_;
    QLabel* problem_;
    QDialogButtonBox* buttons_;
    bool ports_ = false;   // both lists have ports
    bool request_ = false; // the text is one SysEx message
};

// Shows the dialog; a request whose checksum is wrong or that
// lacks its F7 is sent only when the user agrees. The choice, remembered, or nothing.
std::optional<RequestChoice> AskRequest(Services& services, QWidget* parent);

} // namespace kavrel::dumpwin
