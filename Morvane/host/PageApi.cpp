/*
 * Connects the portal page to the host on Qt WebEngine. InstallPageApi registers a PageMessagePort
 * on a QWebChannel bound to the application world and inserts two scripts that run at document
 * creation. The main-world script exposes window.chrome.webview and turns posts into custom DOM
 * events. The application-world script loads qwebchannel.js and relays those events to the port's
 * postText or postValue slots, which emit messagePosted. Answers travel the other way: PostAnswer
 * emits answerPosted, the isolated script dispatches a durozuv-answer event, and the main-world
 * script parses it into a message event.
 */
#include "host/PageApi.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "host/PortalLaunch.h"

namespace {

// Runs in the page's world. Posts leave as DOM events, answers arrive as DOM events.
constexpr char kPageWorldScript[] = R"js((function () {
  'use strict';
  if (window.top !== window || window.location.origin !== __ORIGIN__ ||
      window.location.protocol + "//" + window.location.host !== __ORIGIN__) return;
  var target = new EventTarget();
  document.addEventListener('durozuv-answer', function (event) {
    var data;
    try { data = JSON.parse(event.detail); } catch (e) { return; }
    target.dispatchEvent(new MessageEvent('message', { data: data }));
  });
  var post = function (name, detail) {
    document.dispatchEvent(new CustomEvent(name, { detail: detail }));
  };
  var webview = Object.freeze({
    postMessage: function (value) {
      if (typeof value === 'string') post('durozuv-post-text', value);
      else post('durozuv-post-value', null);
    },
    addEventListener: function (type, listener, options) {
      target.addEventListener(type, listener, options);
    },
    removeEventListener: function (type, listener, options) {
      target.removeEventListener(type, listener, options);
    }
  });
  if (typeof window.chrome !== 'object' || window.chrome === null) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
})();)js";

// Runs in the isolated world after qwebchannel.js. Posts made before the channel is up wait.
constexpr char kChannelWorldScript[] = R"js((function () {
  'use strict';
  if (window.top !== window || window.location.origin !== __ORIGIN__ ||
      window.location.protocol + "//" + window.location.host !== __ORIGIN__) return;
  var port = null;
  var pending = [];
  var send = function (item) {
    if (typeof item === 'string') port.postText(item); else port.postValue();
  };
  var queue = function (item) { if (port) send(item); else pending.push(item); };
  document.addEventListener('durozuv-post-text', function (event) {
    queue(typeof event.detail === 'string' ? event.detail : null);
  });
  document.addEventListener('durozuv-post-value', function () { queue(null); });
  var connect = function () {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) { setTimeout(connect, 5); return; }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      port = channel.objects.durozuvPort;
      port.answerPosted.connect(function (json) {
        document.dispatchEvent(new CustomEvent('durozuv-answer', { detail: json }));
      });
      var waiting = pending;
      pending = [];
      waiting.forEach(send);
    });
  };
  connect();
})();)js";

// Replaces every __ORIGIN__ with PortalOrigin as a quoted JavaScript string. Serializing the
// origin inside a one-element JSON array makes Qt add the quotes and escapes. An empty origin
// becomes "", which the scripts' origin checks do not match for an ordinary page, so both scripts
// return at once.
QString WithOrigin(const char* script) {
    const QString origin = QString::fromUtf8(
        QJsonDocument::fromVariant(QVariantList{QString::fromStdString(PortalOrigin())})
            .toJson(QJsonDocument::Compact));
    // origin is a one-element JSON array: ["http://..."]; the literal is its inside.
    return QString::fromUtf8(script).replace(QStringLiteral("__ORIGIN__"),
                                             origin.mid(1, origin.size() - 2));
}

// Injection at document creation runs the script before the page's own scripts, so
// window.chrome.webview already exists when they start. Skipping sub-frames keeps the API in the
// top frame.
QWebEngineScript MakeScript(const QString& name, const QString& source, quint32 world) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(false);
    return script;
}

// If the resource cannot be read, this yields an empty string, and only the relay script is
// installed.
QString ChannelLibrary() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

PageMessagePort::PageMessagePort(QObject* parent) : QObject(parent) {}

// The isolated script re-dispatches this text as a DOM event. The page-world script drops any text
// that JSON.parse rejects.
void PageMessagePort::PostAnswer(const QString& jsonText) { emit answerPosted(jsonText); }

// The QString's UTF-16 code units are taken as they are, and the size counts code units, not
// characters.
void PageMessagePort::postText(const QString& text) {
    emit messagePosted(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                                      static_cast<std::size_t>(text.size())));
}

// The page posted something other than a string, so listeners receive an empty optional.
void PageMessagePort::postValue() { emit messagePosted(std::nullopt); }

// The channel is parented to the page and the port to the channel, so Qt's object tree deletes
// both along with the page.
QWebChannel* InstallPageApi(QWebEnginePage& page, PageMessagePort* port) {
    auto* channel = new QWebChannel(&page);
    port->setParent(channel);
    channel->registerObject(QStringLiteral("durozuvPort"), port);
    page.setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    page.scripts().insert(MakeScript(QStringLiteral("durozuv-page-api"),
                                     WithOrigin(kPageWorldScript), QWebEngineScript::MainWorld));
    // qwebchannel.js goes first in the same source so that QWebChannel is defined when the relay
    // code runs. The newline keeps a trailing line comment in the library from swallowing the
    // relay code.
    page.scripts().insert(
        MakeScript(QStringLiteral("durozuv-page-channel"),
                   ChannelLibrary() + QLatin1Char('\n') + WithOrigin(kChannelWorldScript),
                   QWebEngineScript::ApplicationWorld));
    return channel;
}
