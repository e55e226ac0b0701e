// Tells Ostrel's native messaging host which tab is in front of the focused browser window:
// {browser, windowFocused, incognito, url, title}, or only {"private": true} for a private window;
// and, once as it starts, {"hello": true, browser}.
// It reads nothing of any page, opens no network connection and runs no script in pages.
"use strict";

const api = typeof browser !== "undefined" ? browser : chrome;
const hostName = "org.ostrel.browser_host";
const refreshMilliseconds = 10000;

// The browser's desktop name, as far as the browser tells it: our host knows better (it asks
// which program started it) and uses this only when it cannot tell.
function nameOfBrowser() {
  if (typeof browser !== "undefined" && api.runtime.getBrowserInfo) {
    return "firefox";
  }
  const brands = (self.navigator && self.navigator.userAgentData && self.navigator.userAgentData.brands) || [];
  const known = { "Google Chrome": "google-chrome", "Microsoft Edge": "microsoft-edge", "Brave": "brave-browser" };
  for (const { brand } of brands) {
    if (known[brand]) {
      return known[brand];
    }
  }
  return "chromium";
}
const browserName = nameOfBrowser();

let port = null;
let last = "";

function connect() {
  if (port !== null) {
    return port;
  }
  port = api.runtime.connectNative(hostName);
  port.onDisconnect.addListener(() => {
    port = null;
    last = "";
  });
  return port;
}

// One message per change: an unchanged report is sent again only by the periodic refresh.
function send(report, force) {
  const text = JSON.stringify(report);
  if (!force && text === last) {
    return;
  }
  last = text;
  try {
    connect().postMessage(report);
  } catch (error) {
    port = null;
    last = "";
  }
}

async function report(force) {
  let window;
  try {
    window = await api.windows.getLastFocused({ populate: false });
  } catch (error) {
    return;
  }
  if (!window) {
    return;
  }
  if (window.incognito) {
    send({ private: true }, force);
    return;
  }
  const tabs = await api.tabs.query({ active: true, windowId: window.id });
  const tab = tabs[0];
  if (!tab) {
    return;
  }
  send({
    browser: browserName,
    windowFocused: Boolean(window.focused),
    incognito: false,
    url: tab.url || "",
    title: tab.title || "",
  }, force);
}

api.tabs.onActivated.addListener(() => report(false));
api.tabs.onUpdated.addListener((tabId, change, tab) => {
  if (tab.active && (change.url !== undefined || change.title !== undefined)) {
    report(false);
  }
});
api.windows.onFocusChanged.addListener(() => report(false));

// While a window of this browser has the focus, the host hears from us every ten seconds, so that
// the application knows the report is current.
setInterval(async () => {
  const window = await api.windows.getLastFocused({ populate: false }).catch(() => null);
  if (window && window.focused) {
    // Hello first: the application counts this browser as connected at once, whether or not one of
// its windows has the focus (the report below may find none yet).
send({ hello: true, browser: browserName }, true);
report(true);
  }
}, refreshMilliseconds);

// Hello first: the application counts this browser as connected at once, whether or not one of
// its windows has the focus (the report below may find none yet).
send({ hello: true, browser: browserName }, true);
report(true);
