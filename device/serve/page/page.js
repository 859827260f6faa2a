"use strict";
// The page of `tandrel-device serve`: the phone (a host app's text field and the keyboard), the
// home screen's widgets, the pasteboard, the store and the keyboard's settings. Everything the
// device changes reaches the page as server-sent events; the page asks for fresh data then.

const token = document.querySelector('meta[name="tandrel-token"]').content;
const $ = id => document.getElementById(id);
// The widget's families, as the device names them.
const families = document.querySelector('meta[name="tandrel-families"]').content.split(" ");
// createdAt in the store counts seconds from 2001-01-01 UTC.
const referenceDateMs = Date.UTC(2001, 0, 1);

// --- Status line: the last error, cleared after a while; nothing waits on it.

let statusTimer = 0;
function say(text, kind = "error") {
  const line = $("status");
  line.textContent = text;
  line.className = kind;
  clearTimeout(statusTimer);
  if (text) statusTimer = setTimeout(() => { line.textContent = ""; }, 10000);
}

// --- Requests. A failed request says why in the status line and answers null.

async function request(path, options, what) {
  try {
    const response = await fetch(path, options);
    const body = await response.json().catch(() => null);
    if (!response.ok) {
      say(what + ": " + (body && body.error ? body.error : "HTTP " + response.status));
      return null;
    }
    return body;
  } catch (error) {
    say(what + ": the device does not answer (" + error.message + ")");
    return null;
  }
}

function post(path, body, what = path) {
  return request(path, {method: "POST", body: JSON.stringify(body),
                        headers: {"Content-Type": "application/json", "X-Tandrel-Token": token}},
                 what);
}

function getJson(path, what = path) {
  return request(path, {cache: "no-store"}, what);
}

// --- The keyboard: pointer events become touches, sent in order through one chain.

const keyboard = $("keyboard");
let keyboardWidth = 390;  // in points, from the latest picture
let chain = Promise.resolve();
function enqueue(job) {
  chain = chain.then(job).catch(() => {});
  return chain;
}

// At most one move waits to be sent; a newer position replaces its coordinates, so the last
// position before the finger lifts is always the one sent.
let waitingMove = null;
function sendTouch(phase, point) {
  if (phase === "moved") {
    if (waitingMove) {
      waitingMove.x = point.x;
      waitingMove.y = point.y;
      return;
    }
    waitingMove = {x: point.x, y: point.y};
    enqueue(() => {
      const move = waitingMove;
      waitingMove = null;
      return post("/api/touch", {phase: "moved", x: move.x, y: move.y}, "touch");
    });
    return;
  }
  enqueue(() => post("/api/touch", {phase, x: point.x, y: point.y}, "touch"));
}

function pointOf(event) {
  const box = keyboard.getBoundingClientRect();
  const ratio = keyboardWidth / box.width;
  return {x: (event.clientX - box.left) * ratio, y: (event.clientY - box.top) * ratio};
}

function onPointer(phase) {
  return event => {
    event.preventDefault();
    if (phase === "began") {
      keyboard.setPointerCapture(event.pointerId);
    } else if (!keyboard.hasPointerCapture(event.pointerId)) {
      return;
    }
    sendTouch(phase, pointOf(event));
  };
}
keyboard.addEventListener("pointerdown", onPointer("began"));
keyboard.addEventListener("pointermove", onPointer("moved"));
keyboard.addEventListener("pointerup", onPointer("ended"));
keyboard.addEventListener("pointercancel", onPointer("cancelled"));
keyboard.addEventListener("contextmenu", event => event.preventDefault());

// --- The keyboard's state: shown, full access, appearance, the field's type.

const typeNames = Array.from($("fieldType").options).map(option => option.value);
let shown = true;

function showState(state) {
  if (!state) return;
  shown = state.shown;
  keyboard.hidden = !shown;
  $("keyboardHidden").hidden = shown;
  $("toggleShown").textContent = shown ? "Dismiss keyboard" : "Show keyboard";
  $("fullAccess").checked = state.fullAccess;
  const dark = state.appearance === "dark";
  if ($("dark").checked !== dark || $("phone").classList.contains("dark") !== dark) {
    $("dark").checked = dark;
    $("phone").classList.toggle("dark", dark);
    $("home").classList.toggle("dark", dark);
    // The widgets are drawn in the keyboard's appearance.
    loadWidgets(families);
  }
  // "none", or the type's raw number (the options list the known types in raw order).
  const type = state.fieldType;
  $("fieldType").value = type === "none" ? "none" : (typeNames[Number(type) + 1] || "none");
}

function configure(change, what) {
  return enqueue(() => post("/api/keyboard", change, what).then(showState));
}

$("toggleShown").addEventListener("click", () => configure({shown: !shown}, "keyboard"));
$("fullAccess").addEventListener("change", event =>
  configure({fullAccess: event.target.checked}, "full access"));
$("dark").addEventListener("change", event =>
  configure({appearance: event.target.checked ? "dark" : "light"}, "appearance"));
$("fieldType").addEventListener("change", event =>
  configure({fieldType: event.target.value}, "keyboard type"));
$("restart").addEventListener("click", () => configure({}, "restart"));
$("reappear").addEventListener("click", () => {
  configure({shown: false}, "hide the keyboard");
  configure({shown: true}, "show the keyboard");
});

// --- The host app's text field: the device's field, which the person may edit too.

const field = $("field");
let fieldEdits = 0;
// Each edit and each move of the caret goes through the touches' chain, so a key touched next
// types where the person left the caret.
function sendField(body) {
  ++fieldEdits;
  enqueue(() => post("/api/field", body, "text field").finally(() => { --fieldEdits; }));
}
let sentSelection = null;
function sendSelection() {
  const selection = {selectionStart: field.selectionStart, selectionEnd: field.selectionEnd};
  if (sentSelection && sentSelection.selectionStart === selection.selectionStart &&
      sentSelection.selectionEnd === selection.selectionEnd) return;
  sentSelection = selection;
  sendField(selection);
}
field.addEventListener("input", () => {
  sentSelection = {selectionStart: field.selectionStart, selectionEnd: field.selectionEnd};
  sendField({text: field.value, ...sentSelection});
});
for (const name of ["select", "click", "keyup", "focus"]) field.addEventListener(name, sendSelection);
$("clearField").addEventListener("click", () => {
  field.value = "";
  sentSelection = {selectionStart: 0, selectionEnd: 0};
  sendField({text: ""});
});
function showField(state) {
  // While the person's own edits are on their way, the device's older text would undo them.
  if (fieldEdits !== 0 || field.value === state.text) return;
  field.value = state.text;
  // The caret stays where the keyboard left it, as it does in the phone's own field.
  if (typeof state.selectionStart === "number") {
    field.setSelectionRange(state.selectionStart, state.selectionEnd);
    sentSelection = {selectionStart: field.selectionStart, selectionEnd: field.selectionEnd};
  }
}

// --- Home screen: the widget in its four families, at its size in points.

let widgetVersion = 0;
// The widget is drawn at the device's scale (the keyboard's picture may be drawn at another).
const widgetScale = Number(document.querySelector('meta[name="tandrel-scale"]').content) || 3;
function loadWidgets(which) {
  ++widgetVersion;
  for (const family of which) {
    if (!families.includes(family)) continue;
    $("widget-" + family).src = "/widget/" + family + ".png?v=" + widgetVersion;
  }
}
for (const family of families) {
  const figure = document.createElement("figure");
  const picture = document.createElement("img");
  picture.id = "widget-" + family;
  picture.alt = "the widget, " + family;
  const caption = document.createElement("figcaption");
  caption.textContent = family;
  figure.append(picture, caption);
  $("widgets").append(figure);
  picture.addEventListener("load", () => {
    picture.style.width = picture.naturalWidth / widgetScale + "px";
  });
  picture.addEventListener("error", () => say("the " + family + " widget could not be drawn"));
}
$("refreshWidget").addEventListener("click", () =>
  post("/api/widget/refresh", {}, "widget refresh").then(answer => {
    if (answer) loadWidgets(families);
  }));

// --- The phone's frame: the clock in its status bars, and which screen a narrow window shows.

function showTime() {
  const now = new Date();
  const text = now.getHours() + ":" + String(now.getMinutes()).padStart(2, "0");
  for (const clock of document.querySelectorAll(".status-bar .clock")) clock.textContent = text;
  // Just after the next minute begins, so the clock never lags by most of a minute.
  setTimeout(showTime, 60000 - (now.getSeconds() * 1000 + now.getMilliseconds()) + 50);
}
showTime();

const screenTabs = [$("showPhone"), $("showHome")];
function showScreen(tab, focus = false) {
  for (const each of screenTabs) {
    const chosen = each === tab;
    each.setAttribute("aria-selected", String(chosen));
    each.tabIndex = chosen ? 0 : -1;
  }
  $("stage").dataset.screen = tab === $("showHome") ? "home" : "phone";
  if (focus) tab.focus();
}
for (const tab of screenTabs) {
  tab.addEventListener("click", () => showScreen(tab));
  // Arrow keys move between the tabs, as in any tab list.
  tab.addEventListener("keydown", event => {
    const step = {ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1}[event.key];
    if (!step) return;
    event.preventDefault();
    const next = screenTabs[(screenTabs.indexOf(tab) + step + screenTabs.length) % screenTabs.length];
    showScreen(next, true);
  });
}

// --- Pasteboard.

async function loadPasteboard() {
  const board = await getJson("/api/pasteboard", "pasteboard");
  if (!board) return;
  $("changeCount").textContent = "(change " + board.changeCount + ")";
  const list = $("pasteboardItems");
  list.replaceChildren();
  if (board.items.length === 0) {
    const empty = document.createElement("li");
    empty.className = "muted";
    empty.textContent = "Nothing.";
    list.append(empty);
  }
  board.items.forEach((item, index) => {
    for (const entry of item) {
      const line = document.createElement("li");
      const type = document.createElement("code");
      type.textContent = "item " + (index + 1) + " · " + entry.type + " · " + entry.length + " bytes";
      line.append(type);
      if (typeof entry.text === "string") {
        line.append(document.createElement("br"), document.createTextNode(entry.text));
      }
      list.append(line);
    }
  });
}

// The keyboard finds a new copy at its next poll of the pasteboard and stores it then; the store
// says so with an event, and the page also looks again a little later in case it is missed.
function afterCopy() {
  loadPasteboard();
  loadStore();
  setTimeout(loadStore, 2500);
}

$("copyForm").addEventListener("submit", event => {
  event.preventDefault();
  post("/api/pasteboard/text", {text: $("copyText").value, concealed: $("concealed").checked,
                                transient: $("transient").checked}, "copy")
    .then(answer => { if (answer) afterCopy(); });
});

async function copyImage(file) {
  if (!file) return;
  const bytes = await file.arrayBuffer();
  const answer = await request("/api/pasteboard/image",
                               {method: "POST", body: bytes,
                                headers: {"Content-Type": file.type || "application/octet-stream",
                                          "X-Tandrel-Token": token}},
                               "copy " + file.name);
  if (answer) afterCopy();
}
$("imageFile").addEventListener("change", event => {
  copyImage(event.target.files[0]);
  event.target.value = "";
});
const dropZone = $("dropZone");
dropZone.addEventListener("dragover", event => {
  event.preventDefault();
  dropZone.classList.add("over");
});
dropZone.addEventListener("dragleave", () => dropZone.classList.remove("over"));
dropZone.addEventListener("drop", event => {
  event.preventDefault();
  dropZone.classList.remove("over");
  copyImage(event.dataTransfer.files[0]);
});

// --- Store: the clips newest first.

function timeOf(createdAt) {
  const date = new Date(referenceDateMs + createdAt * 1000);
  const seconds = Math.round((Date.now() - date.getTime()) / 1000);
  if (seconds < 60) return "just now";
  if (seconds < 3600) return Math.round(seconds / 60) + " min ago";
  return date.toLocaleString();
}

async function loadStore() {
  const store = await getJson("/api/store", "store");
  if (!store) return;
  $("clipCount").textContent = "(" + store.clips.length + ")";
  const list = $("clips");
  list.replaceChildren();
  for (const clip of store.clips) {
    const row = document.createElement("li");
    row.dataset.id = clip.id;
    if (clip.thumbnailURL) {
      const thumbnail = document.createElement("img");
      thumbnail.alt = "thumbnail";
      thumbnail.src = clip.thumbnailURL;
      row.append(thumbnail);
    } else {
      const blank = document.createElement("img");
      blank.alt = "";
      blank.style.visibility = "hidden";
      row.append(blank);
    }
    const text = document.createElement("div");
    const kind = document.createElement("div");
    kind.className = "kind";
    kind.textContent = clip.kind;
    const title = document.createElement("div");
    title.className = "title";
    title.textContent = clip.title;
    title.title = clip.title;
    const time = document.createElement("div");
    time.className = "time";
    time.textContent = timeOf(clip.createdAt);
    text.append(kind, title, time);
    row.append(text);
    list.append(row);
  }
}

// --- Keyboard settings.

function settingControl(setting) {
  const current = "value" in setting ? setting.value : setting.default;
  let control;
  if (setting.kind === "boolean") {
    control = document.createElement("input");
    control.type = "checkbox";
    control.checked = current;
  } else if (setting.choices) {
    control = document.createElement("select");
    for (const choice of setting.choices) control.add(new Option(choice, choice));
    control.value = current;
  } else {
    control = document.createElement("input");
    control.type = setting.kind === "number" ? "number" : "text";
    if (setting.kind === "number") control.step = "any";
    control.value = current;
  }
  control.setAttribute("aria-label", setting.key);
  control.dataset.key = setting.key;
  control.addEventListener("change", () => {
    let value;
    if (setting.kind === "boolean") {
      value = control.checked;
    } else if (setting.kind === "number") {
      value = Number(control.value);
      if (control.value.trim() === "" || !Number.isFinite(value)) {
        say(setting.key + " must be a number");
        return;
      }
    } else {
      value = control.value;
    }
    writeSetting(setting.key, value);
  });
  return control;
}

function writeSetting(key, value) {
  post("/api/settings", {[key]: value}, key).then(loadSettings);
}

async function loadSettings() {
  const answer = await getJson("/api/settings", "settings");
  if (!answer) return;
  const table = $("settings");
  table.replaceChildren();
  for (const setting of answer.settings) {
    const row = table.insertRow();
    const name = row.insertCell();
    name.className = "key" + ("value" in setting ? " set" : "");
    name.textContent = setting.key;
    name.title = setting.kind + ("value" in setting ? ", set" : ", default");
    row.insertCell().append(settingControl(setting));
    const fallback = row.insertCell();
    fallback.className = "muted";
    fallback.textContent = "default " + JSON.stringify(setting.default);
    const reset = document.createElement("button");
    reset.type = "button";
    reset.textContent = "Reset";
    reset.title = "reset to default";
    reset.disabled = !("value" in setting);
    reset.addEventListener("click", () => writeSetting(setting.key, null));
    row.insertCell().append(reset);
  }
}

// --- The computer's keyboard: while the phone's keyboard has focus, a key pressed on the
// computer is a touch on the phone's key, sent as a click's touches are, so shift, haptics, the
// long press and delete's repeat behave as they do under a finger.

// The latest view tree, so a key is found at once on keydown; every key keeps its place whatever
// case its title shows.
let keyTree = null;
let keyTreeTimer = 0;
// Resolved on the next picture; a wait for the keyboard to change wakes then.
let nextPicture = null;
let pictureArrived = () => {};

async function fetchKeyTree() {
  // Quietly: a keyboard that stopped is said by its banner, not by every refresh of its tree.
  try {
    const response = await fetch("/api/keyboard/tree", {cache: "no-store"});
    if (!response.ok) return null;
    keyTree = (await response.json()).tree;
    return keyTree;
  } catch {
    return null;
  }
}

function keyboardPictureChanged() {
  pictureArrived();
  clearTimeout(keyTreeTimer);
  // A touch redraws the picture more than once; one fetch after the last is enough.
  keyTreeTimer = setTimeout(fetchKeyTree, 40);
}

function pictureOrTimeout(ms) {
  if (!nextPicture) {
    nextPicture = new Promise(resolve => {
      pictureArrived = () => {
        nextPicture = null;
        pictureArrived = () => {};
        resolve();
      };
    });
  }
  return Promise.race([nextPicture, new Promise(resolve => setTimeout(resolve, ms))]);
}

// The visible keys; the clip strip's cells are left out, as a clip's title is not a key.
function* keysOf(node) {
  if (!node || node.hidden) return;
  const actions = Object.values(node.actions || {}).flat();
  if (node.kind === "button" && !actions.includes("useClip")) yield node;
  for (const child of node.children || []) yield* keysOf(child);
}

function findKey(tree, matches) {
  for (const key of keysOf(tree)) if (matches(key)) return key;
  return null;
}

const shiftSymbols = ["shift", "shift.fill", "capslock.fill"];
const shiftKeyIn = tree => findKey(tree, key => shiftSymbols.includes(key.symbol));

function keyFor(event) {
  if (!keyTree) return null;
  switch (event.key) {
    case "Backspace": return findKey(keyTree, key => key.symbol === "delete.left.fill");
    case "Enter": return findKey(keyTree, key => key.symbol === "arrow.turn.down.left");
    case " ": return findKey(keyTree, key => typeof key.title === "string" && key.title.startsWith("space"));
    case "Shift": return shiftKeyIn(keyTree);
  }
  if ([...event.key].length !== 1) return null;
  // Ctrl and Cmd shortcuts stay the browser's; AltGr and Option type characters.
  if ((event.ctrlKey || event.metaKey) && !event.getModifierState("AltGraph")) return null;
  for (const title of new Set([event.key, event.key.toLowerCase(), event.key.toUpperCase()])) {
    const key = findKey(keyTree, node => node.title === title);
    if (key) return key;
  }
  return null;
}

const keyCentre = key => ({x: key.frame.x + key.frame.width / 2, y: key.frame.y + key.frame.height / 2});
const touchNow = (phase, point) => post("/api/touch", {phase, x: point.x, y: point.y}, "touch");

// A chain job: taps shift until the phone shows capitals (or small letters) as the typed letter
// is. Decided on a tree fetched after every earlier touch, since the one at keydown may be older
// than the letter before; shift's single tap takes effect only once a double tap could not follow.
async function shiftTo(capitals) {
  const tree = await fetchKeyTree();
  const shift = tree && shiftKeyIn(tree);
  if (!shift || (shift.symbol !== "shift") === capitals) return;
  const at = keyCentre(shift);
  await touchNow("began", at);
  await touchNow("ended", at);
  const deadline = Date.now() + 1500;
  while (Date.now() < deadline) {
    await pictureOrTimeout(200);
    const now = await fetchKeyTree();
    const key = now && shiftKeyIn(now);
    if (!key || (key.symbol !== "shift") === capitals) return;
  }
}

// One finger: the key held now, lifted at its keyup or when the next key comes down.
let heldKey = null;
function liftHeldKey() {
  if (!heldKey) return;
  sendTouch("ended", heldKey.point);
  heldKey = null;
}

keyboard.addEventListener("keydown", event => {
  const key = keyFor(event);
  if (!key) return;
  event.preventDefault();
  // The key stays down until keyup, so the phone repeats what repeats; the browser's own repeats
  // would be extra touches.
  if (event.repeat) return;
  liftHeldKey();
  if (event.key === "Shift") {
    enqueue(() => shiftTo(true));
    return;
  }
  const letter = event.key.length === 1 && event.key.toLowerCase() !== event.key.toUpperCase();
  // Some keyboards send the small letter with Shift held; caps lock with Shift types small ones.
  const capital = event.key === event.key.toUpperCase() ||
                  (event.shiftKey && !event.getModifierState("CapsLock"));
  if (letter) enqueue(() => shiftTo(capital));
  heldKey = {code: event.code, point: keyCentre(key)};
  sendTouch("began", heldKey.point);
});
keyboard.addEventListener("keyup", event => {
  if (!heldKey || event.code !== heldKey.code) return;
  event.preventDefault();
  liftHeldKey();
});
// Its keyup goes elsewhere.
keyboard.addEventListener("blur", liftHeldKey);
keyboard.addEventListener("focus", fetchKeyTree);

// The drop zone, focused, opens the file chooser as its link does; the link's own keys are left
// to the input.
dropZone.addEventListener("keydown", event => {
  if (event.target !== dropZone || (event.key !== "Enter" && event.key !== " ")) return;
  event.preventDefault();
  $("imageFile").click();
});

// --- What the device says as it happens.

let nextKeyboardTimer = 0;
const events = new EventSource("/events?token=" + encodeURIComponent(token));
const data = event => (event.data ? JSON.parse(event.data) : {});
events.addEventListener("open", () => {
  if ($("status").textContent.startsWith("Lost the device")) say("");
});
events.addEventListener("error", () => say("Lost the device; trying again…", "info"));
events.addEventListener("keyboard", event => {
  const picture = data(event);
  keyboardWidth = picture.width;
  keyboard.src = picture.url;
  keyboardPictureChanged();
});
events.addEventListener("field", event => showField(data(event)));
// Another page (or this one) changed the phone.
events.addEventListener('keyboardState', event => showState(data(event)));
events.addEventListener("haptic", () => {
  keyboard.classList.add("tick");
  setTimeout(() => keyboard.classList.remove("tick"), 80);
});
events.addEventListener("nextInputMode", () => {
  $("nextKeyboard").hidden = false;
  clearTimeout(nextKeyboardTimer);
  nextKeyboardTimer = setTimeout(() => { $("nextKeyboard").hidden = true; }, 1200);
});
events.addEventListener("pasteboard", loadPasteboard);
events.addEventListener("store", loadStore);
events.addEventListener("widget", event => loadWidgets(data(event).families || families));
// The device's reasons are whole phrases ("the keyboard stopped (signal 9)"): said as they are,
// once, as a sentence.
function sentence(text) {
  const said = text.charAt(0).toUpperCase() + text.slice(1);
  return /[.!?]$/.test(said) ? said : said + ".";
}
events.addEventListener("process", event => {
  const process = data(event);
  const gone = process.extension + " stopped";
  if (process.extension !== "keyboard") {
    if (process.state !== "started") say(sentence(process.reason || "the " + gone));
    return;
  }
  const stopped = process.state !== "started";
  // A keyboard that is gone is shown dimmed, so its last picture does not look alive.
  keyboard.classList.toggle("gone", stopped);
  $("stopped").hidden = !stopped;
  if (!stopped) return;
  $("stoppedText").textContent = process.state === "failed"
      ? "The keyboard could not start: " + (process.reason || "no reason given") + "."
      : sentence(process.reason || "the " + gone);
});

keyboard.src = "/keyboard.png";
fetchKeyTree();
configure({}, "keyboard");
loadWidgets(families);
loadPasteboard();
loadStore();
loadSettings();
