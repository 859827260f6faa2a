#include "device/ServePage.h"

namespace device {
namespace {

constexpr std::string_view kTokenMark = "@TOKEN@";

constexpr std::string_view kPage = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="tandrel-token" content="@TOKEN@">
<title>Tandrel device</title>
<style>
  body { font: 15px system-ui, sans-serif; margin: 16px; background: #f2f2f7; color: #111; }
  .phone { width: 390px; background: #fff; border-radius: 24px; padding: 16px 0 0; overflow: hidden;
           box-shadow: 0 2px 12px rgba(0,0,0,.15); }
  #field { margin: 0 16px 12px; min-height: 2.4em; padding: 8px; border: 1px solid #ccc;
           border-radius: 8px; white-space: pre-wrap; word-break: break-word; }
  #keyboard { display: block; width: 390px; touch-action: none; user-select: none; }
  #keyboard.tick { outline: 3px solid #0a84ff; }
  #status { margin: 8px 0; color: #a00; min-height: 1.2em; }
  section { margin-top: 16px; }
</style>
</head>
<body>
<div class="phone">
  <div id="field" aria-label="text field"></div>
  <img id="keyboard" alt="keyboard" draggable="false">
</div>
<div id="status" role="status"></div>
<section>
  <h3>Pasteboard</h3>
  <input id="copyText" placeholder="text to copy" size="30">
  <label><input type="checkbox" id="concealed"> concealed</label>
  <label><input type="checkbox" id="transient"> transient</label>
  <button id="copy">Copy</button>
</section>
<script>
"use strict";
const token = document.querySelector('meta[name="tandrel-token"]').content;
const keyboard = document.getElementById("keyboard");
const field = document.getElementById("field");
const statusLine = document.getElementById("status");

function post(path, body) {
  return fetch(path, {method: "POST", headers: {"Content-Type": "application/json",
                                                "X-Tandrel-Token": token},
                      body: JSON.stringify(body)})
    .then(r => r.ok ? r.json() : r.json().then(e => { statusLine.textContent = e.error; }));
}

let keyboardWidth = 390;
function pointOf(event) {
  const box = keyboard.getBoundingClientRect();
  const ratio = keyboardWidth / box.width;
  return {x: (event.clientX - box.left) * ratio, y: (event.clientY - box.top) * ratio};
}
function touch(phase) {
  return event => {
    event.preventDefault();
    if (phase === "began") keyboard.setPointerCapture(event.pointerId);
    else if (!keyboard.hasPointerCapture(event.pointerId)) return;
    const p = pointOf(event);
    post("/api/touch", {phase, x: p.x, y: p.y});
  };
}
keyboard.addEventListener("pointerdown", touch("began"));
keyboard.addEventListener("pointermove", touch("moved"));
keyboard.addEventListener("pointerup", touch("ended"));
keyboard.addEventListener("pointercancel", touch("cancelled"));

document.getElementById("copy").addEventListener("click", () => {
  post("/api/pasteboard/text", {text: document.getElementById("copyText").value,
                                concealed: document.getElementById("concealed").checked,
                                transient: document.getElementById("transient").checked});
});

const events = new EventSource("/events?token=" + encodeURIComponent(token));
events.addEventListener("keyboard", e => {
  const picture = JSON.parse(e.data);
  keyboardWidth = picture.width;
  keyboard.src = picture.url;
});
events.addEventListener("field", e => { field.textContent = JSON.parse(e.data).text; });
events.addEventListener("haptic", () => {
  keyboard.classList.add("tick");
  setTimeout(() => keyboard.classList.remove("tick"), 80);
});
events.addEventListener("nextInputMode", () => { statusLine.textContent = "next keyboard"; });
events.addEventListener("process", e => {
  const p = JSON.parse(e.data);
  statusLine.textContent = p.state === "stopped"
      ? "The " + p.extension + " stopped (" + p.reason + "); touch it to start it again."
      : "";
});
keyboard.src = "/keyboard.png";
</script>
</body>
</html>
)PAGE";

}  // namespace

std::string servePage(std::string_view token) {
  std::string page(kPage);
  const std::size_t at = page.find(kTokenMark);
  page.replace(at, kTokenMark.size(), token);
  return page;
}

}  // namespace device
