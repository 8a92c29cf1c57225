#pragma once
// The page's window.chrome.webview API on Qt WebEngine.
//
// A script in the page's own world defines window.chrome.webview (postMessage, addEventListener,
// removeEventListener) and talks through DOM events to a script in an isolated world, where the
// QWebChannel lives; page scripts never see the channel. Both scripts install themselves in the
// top frame only and only when the document's origin is the portal's. The window still checks the
// top frame's origin for every message that arrives.

#include <QObject>
#include <QString>

#include <optional>
#include <string>

class QWebChannel;
class QWebEnginePage;

// The object the isolated script reaches over the channel.
class PageMessagePort : public QObject {
    Q_OBJECT
  public:
    explicit PageMessagePort(QObject* parent = nullptr);

    // Hands an answer (serialized JSON) to the page, where it arrives as a message event whose
    // data is the parsed object.
    void PostAnswer(const QString& jsonText);

  public slots:
    void postText(const QString& text);
    void postValue();

  signals:
    // To the page.
    void answerPosted(const QString& jsonText);
    // From the page: the posted text, or nothing when it posted a value that is not a string.
    void messagePosted(const std::optional<std::u16string>& message);
};

// Installs the two scripts and the channel on the page; the port is owned by the returned channel,
// which is a child of the page.
QWebChannel* InstallPageApi(QWebEnginePage& page, PageMessagePort* port);
