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
