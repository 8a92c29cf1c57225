#pragma once
// What the bridge needs of the window that hosts the portal page. The Qt window implements it;
// the headless host and the tests implement it with scripted answers.

#include <optional>
#include <string>

// How the path dialog is set up for one request (the members of the PFX path dialog).
struct PathDialogRequest {
    bool saveMode = true;      // true: where to store; false: what to read
    bool allowCancel = false;  // in save mode, whether cancelling ends the dialog
    bool folderOnly = false;   // true: a folder; false: a file
    bool showCloseBox = true;  // false: no close box
    std::string path;          // starting text (UTF-8)
};

enum class MessageIcon { Information, Warning, Error, Question };

class BridgeWindow {
  public:
    virtual ~BridgeWindow() = default;

    // Posts an answer (a serialized JSON object) to the page.
    virtual void PostAnswer(const std::u16string& jsonText) = 0;
    // A modal message box with an OK button.
    virtual void ShowMessage(const std::u16string& text, const std::u16string& caption,
                             MessageIcon icon) = 0;
    // The PFX path dialog; the chosen path as UTF-8, or nothing when the user cancelled.
    virtual std::optional<std::string> RunPathDialog(const PathDialogRequest& request) = 0;
    // A yes/no question; true for yes.
    virtual bool AskYesNo(const std::u16string& text, const std::u16string& caption) = 0;
    // Closes the main window (the program ends).
    virtual void Close() = 0;
    // Opens the portal again with a fresh launch URL.
    virtual void ReopenPortal() = 0;
    // The fatal-error exit: an error box with the text, then the program quits.
    virtual void ShowErrorAndQuit(const std::u16string& text) = 0;
};
