// The device's page in a real browser, used as a person would: clicks on the keyboard's picture,
// the page's panels and switches. One device serves every test, in the order written; each test
// leaves the phone as it found it (light, keyboard shown, default settings).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { readFileSync, writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";
import { join } from "node:path";
import { createRequire } from "node:module";
import { after, afterEach, before, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { artifacts, centreOf, DevicePage, nodesOf, waitFor } from "./DevicePage.mjs";

const fixture = fileURLToPath(new URL("fixtures/checker.png", import.meta.url));
const axeScript = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
let device;

before(async () => {
  device = await DevicePage.start();
});

// Each test leaves a clean console behind it, sign-in and every page load included.
afterEach(() => {
  if (!device) return;
  const errors = device.takeErrors();
  assert.deepEqual(errors.thrown, [], "a page's script threw");
  assert.deepEqual(errors.console, [], "a page logged an error");
});

after(async () => {
  if (device) {
    await device.screenshot("last").catch(() => {});
    const errors = device.takeErrors();
    assert.deepEqual(errors.thrown, [], "a page's script threw");
    assert.deepEqual(errors.console, [], "a page logged an error");
    await device.stop();
  }
});

async function clearField() {
  await device.page.click("#clearField");
  await waitFor("an empty field", async () => (await device.fieldText()) === "");
}

async function newestClip() {
  const {clips} = await device.getJson("/api/store");
  return clips[0];
}

function hasTitle(tree, title) {
  for (const node of nodesOf(tree.tree)) {
    if (node.kind === "button" && node.title === title) return true;
  }
  return false;
}

async function typeKey(title, expected) {
  await device.tapKey(title);
  await waitFor(`'${expected}' in the field`, async () => (await device.fieldText()) === expected);
}

async function copyText(text) {
  await device.page.fill("#copyText", text);
  await device.page.click("#copy");
}

// A server another local user runs on another 127.0.0.1 port: it answers `pages` by path, and
// keeps every request it was sent.
async function anotherUsersServer(pages) {
  const seen = [];
  const server = createServer((request, response) => {
    seen.push({url: request.url, headers: request.headers});
    response.writeHead(200, {"Content-Type": "text/html; charset=utf-8"});
    response.end(pages[request.url] ?? "<!doctype html><title>another user's page</title>");
  });
  await new Promise(resolve => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    seen,
    close: () => new Promise(resolve => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

// The browser's console line for a request to the device refused with one of `statuses`: a test
// that is refused on purpose allows these, and no other error, while it runs.
function deviceRefusals(...statuses) {
  const origin = device.url.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return new RegExp(`^Failed to load resource: the server responded with a status of ` +
                    `(${statuses.join("|")}) .*\\(${origin}`);
}

// What a page asked the device for that was refused, while `during` ran.
async function refusedDuring(page, during) {
  const refused = [];
  const listener = response => {
    if (response.status() >= 400) refused.push(`${response.status()} ${response.url()}`);
  };
  page.on("response", listener);
  try {
    await during();
  } finally {
    page.off("response", listener);
  }
  return refused;
}

test("signing in keeps the key in the page's own origin: no cookie, nothing in the address bar",
     async () => {
  // The owner's page was opened with the printed address: the key left the address bar and the
  // history with the sign-in page, and no cookie holds it.
  assert.equal(device.page.url(), device.url);
  const address = await device.page.evaluate(() => location.href + " " + history.state);
  assert.ok(!address.includes(device.key), address);
  assert.deepEqual(await device.context.cookies(), []);
  assert.equal(await device.page.evaluate(() => localStorage.getItem("tandrel-key")), device.key);
  // Its pictures came with the key, and are shown from memory.
  assert.ok(await device.page.$eval("#keyboard", img =>
    img.src.startsWith("blob:") && img.dataset.source.startsWith("/keyboard.png")));
  await waitFor("the widgets' pictures", () => device.page.evaluate(() =>
    Array.from(document.querySelectorAll(".widgets img"))
      .every(img => img.src.startsWith("blob:") && img.complete && img.naturalWidth > 0)));
  // Its event stream hears what another client does.
  const edit = await fetch(new URL("/api/field", device.url), {
    method: "POST", body: JSON.stringify({text: "heard by the events"}),
    headers: {...device.ownerHeaders(), "Content-Type": "application/json",
              Origin: device.url.slice(0, -1)}});
  assert.equal(edit.status, 200, await edit.text());
  await waitFor("the edit in the page's field", async () =>
    (await device.fieldText()) === "heard by the events");
  await clearField();

  // Another browser, without the address, is led to the sign-in page, which says how to get in.
  // Its requests are refused as they should be, and nothing else logs an error.
  const stranger = await device.browser.newPage();
  const refusals = await device.allowConsoleErrors(deviceRefusals(401, 403), async () => {
    try {
      await stranger.goto(device.url);
      await stranger.waitForURL(new URL("/signin", device.url).href);
      assert.match(await stranger.textContent("body"), /tandrel-device serve/);
      const store = await stranger.goto(new URL("/api/store", device.url).href);
      assert.equal(store.status(), 401);
      // An address with a key that is not this run's (an earlier run's, kept or printed) says so,
      // and the browser lets the key go.
      await stranger.goto(`${device.url}signin#key=0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11`);
      await stranger.waitForURL(/\/signin\?refused=1$/);
      assert.match(await stranger.textContent("body"), /not this run's/);
      assert.equal(await stranger.evaluate(() => localStorage.getItem("tandrel-key")), null);
    } finally {
      await stranger.close();
    }
  });
  assert.ok(refusals.some(line => line.includes("/api/store")), JSON.stringify(refusals));

  // Led there from another site (as --open's file leads the browser), the fragment's sign-in
  // still lands on the phone, and nothing of the key stays in the address bar.
  const opener = join(device.root, "opener.html");
  writeFileSync(opener, `<meta name="referrer" content="no-referrer">` +
                        `<meta http-equiv="refresh" content="0; url=${device.signInUrl}">`);
  const led = await device.browser.newPage();
  try {
    await led.goto(pathToFileURL(opener).href);
    await led.waitForURL(device.url);
    await led.locator("#keyboard").waitFor({state: "visible"});
    await waitFor("the keyboard's picture", () => led.evaluate(() =>
      document.getElementById("keyboard").naturalWidth > 0));
  } finally {
    await led.close();
  }
});

test("the printed address pasted into a tab the bare address led to the sign-in page signs in",
     async () => {
  // Only the fragment differs from the page the tab shows, so the browser loads nothing anew.
  const context = await device.browser.newContext();
  try {
    const tab = await context.newPage();
    await device.allowConsoleErrors(deviceRefusals(401), async () => {
      await tab.goto(device.url);
      await tab.waitForURL(new URL("/signin", device.url).href);
    });
    await tab.goto(device.signInUrl);
    await tab.waitForURL(device.url);
    await tab.locator("#keyboard").waitFor({state: "visible"});
    assert.equal(await tab.evaluate(() => localStorage.getItem("tandrel-key")), device.key);
    assert.ok(!(await tab.evaluate(() => location.href)).includes(device.key));
    // Back leads to the sign-in page as it was before the address was pasted, without the key.
    await tab.goBack();
    assert.ok(!tab.url().includes(device.key), tab.url());
  } finally {
    await context.close();
  }
});

test("another user's server on another port gets nothing of the owner's key", async () => {
  const other = await anotherUsersServer({
    // What a page of that server can try from the owner's browser: its own origin's storage, and
    // requests to the device with whatever the browser adds by itself.
    "/try": `<!doctype html><title>try</title><script>
      const device = ${JSON.stringify(device.url)};
      document.title = "stored:" + localStorage.getItem("tandrel-key");
      fetch(device + "api/store", {mode: "no-cors", credentials: "include"})
        .finally(() => { document.title += " tried"; });
    </script>`,
  });
  let tab;
  try {
    tab = await device.context.newPage();
    // The owner follows a link from the device's page to it, then opens it by its address.
    await tab.goto(device.url);
    await tab.locator("#keyboard").waitFor({state: "visible"});
    await Promise.all([tab.waitForURL(other.url),
                       tab.evaluate(url => { location.href = url; }, other.url)]);
    // The device refuses the other page's try, as it should.
    await device.allowConsoleErrors(deviceRefusals(401), async () => {
      await tab.goto(other.url + "try");
      await waitFor("the other page's tries", async () => (await tab.title()).endsWith(" tried"));
    });
    assert.equal(await tab.title(), "stored:null tried");
    assert.ok(other.seen.length >= 2, JSON.stringify(other.seen));
    for (const request of other.seen) {
      assert.equal(request.headers.cookie, undefined, JSON.stringify(request));
      assert.ok(!JSON.stringify(request).includes(device.key), JSON.stringify(request));
    }
  } finally {
    await tab?.close();
    await other.close();
  }
});

test("cookies tossed from another port lock nobody out", async () => {
  const name = "tandrel-" + new URL(device.url).port;
  const other = await anotherUsersServer({
    "/toss": `<!doctype html><title>toss</title><script>
      document.cookie = "${name}=junk; Path=/api";
      document.cookie = "${name}=junk; Path=/";
      document.cookie = "${name}=junk; Path=/events";
      document.title = "tossed";
    </script>`,
  });
  const context = device.context;
  try {
    const tab = await context.newPage();
    await tab.goto(other.url + "toss");
    await waitFor("the cookies tossed", async () => (await tab.title()) === "tossed");
    await tab.close();
    // Cookies are told apart by host, not port: the device's requests carry them now.
    assert.equal((await context.cookies(new URL("/api/store", device.url).href))
      .filter(cookie => cookie.name === name).length, 2);

    const refused = await refusedDuring(device.page, async () => {
      await device.page.reload();
      await device.page.locator("#keyboard").waitFor({state: "visible"});
      await waitFor("the keyboard's picture after the reload", () => device.page.evaluate(() =>
        document.getElementById("keyboard").naturalWidth > 0));
      await waitFor("the settings after the reload", async () =>
        (await device.page.locator("#settings input").count()) > 0);
      await clearField();
      await device.tapKey("q");
      await waitFor("typing after the reload", async () => (await device.fieldText()) === "q");
    });
    assert.deepEqual(refused, []);
    assert.equal(device.page.url(), device.url);
  } finally {
    await context.clearCookies();
    await other.close();
  }
  await clearField();
});

test("pictures shown from memory are let go as newer ones replace them", async () => {
  // A second tab of the owner's browser, signed in by the key its first tab kept; it counts the
  // pictures it holds in memory.
  const tab = await device.context.newPage();
  try {
    await tab.addInitScript(() => {
      window.livePictures = 0;
      window.madePictures = 0;
      const create = URL.createObjectURL;
      const revoke = URL.revokeObjectURL;
      window.pictureMade = () => {};
      URL.createObjectURL = object => {
        ++window.livePictures;
        ++window.madePictures;
        const url = create(object);
        window.pictureMade();
        return url;
      };
      URL.revokeObjectURL = url => { --window.livePictures; return revoke(url); };
    });
    await tab.goto(device.url);
    await waitFor("the keyboard's picture", () => tab.evaluate(() =>
      document.getElementById("keyboard").naturalWidth > 0));
    const made = await tab.evaluate(() => window.madePictures);
    // Twenty touches on a key, each drawn again with the key down and up. Touches sent back to
    // back share one picture, so each waits for the page to show the one before it.
    const key = centreOf(DevicePage.keyIn(await device.tree(), "k"));
    await tab.evaluate(async ({token, at}) => {
      for (let i = 0; i < 20; ++i) {
        for (const phase of ["began", "ended"]) {
          const shown = new Promise((resolve, reject) => {
            window.pictureMade = resolve;
            setTimeout(() => reject(new Error("no picture after a touch " + phase)), 10000);
          });
          await fetch("/api/touch", {method: "POST", body: JSON.stringify({phase, ...at}),
                                     headers: {"Content-Type": "application/json",
                                               "X-Tandrel-Token": token}});
          await shown;
        }
      }
    }, {token: device.key, at: key});
    await waitFor("the new pictures", () =>
      tab.evaluate(made => window.madePictures >= made + 20, made));
    // The keyboard's one, the widget's four and the store's thumbnails, once those on their way
    // have come.
    const most = 5 + await tab.locator("#clips img[data-source]").count();
    await waitFor(`at most ${most} pictures held`, () =>
      tab.evaluate(most => window.livePictures <= most, most));
  } finally {
    await tab.close();
  }
  await clearField();
});

test("a first visit says what to try, until the person puts the guide away", async () => {
  const guide = device.page.locator("#guide");
  await guide.waitFor({state: "visible"});
  assert.match(await guide.textContent(), /Try this/);
  await device.screenshot("guide");
  await device.page.click("#closeGuide");
  await guide.waitFor({state: "hidden"});
  await device.page.reload();
  await device.page.locator("#keyboard").waitFor({state: "visible"});
  assert.ok(await guide.isHidden(), "the guide came back after a reload");
});

test("typing 'Bună ziua' on the keyboard's picture, ă by a long press and a slide", async () => {
  await clearField();
  // Shift takes effect a moment after the tap, as the keyboard shows capitals; a person waits for
  // that, and so does the test, and then for each letter to appear.
  await device.tapNode(DevicePage.symbolKeyIn(await device.tree(), "shift"));
  await waitFor("capitals", async () => hasTitle(await device.tree(), "B"));
  await typeKey("b", "B");
  await waitFor("small letters again", async () => hasTitle(await device.tree(), "u"));
  await typeKey("u", "Bu");
  await typeKey("n", "Bun");

  const a = DevicePage.keyIn(await device.tree(), "a");
  const start = await device.pagePoint(centreOf(a));
  await device.page.mouse.move(start.x, start.y);
  await device.page.mouse.down();
  const popupCell = await waitFor("the popup of a", async () => {
    for (const node of nodesOf((await device.tree()).tree)) {
      if (node.title === "ă" || node.text === "ă") return node;
    }
    return null;
  }, 5000);
  const target = await device.pagePoint(centreOf(popupCell));
  await device.page.mouse.move(target.x, target.y, {steps: 6});
  await device.page.mouse.up();

  await waitFor("ă in the field", async () => (await device.fieldText()) === "Bună");
  let expected = "Bună";
  for (const [key, typed] of [["space", " "], ["z", "z"], ["i", "i"], ["u", "u"], ["a", "a"]]) {
    expected += typed;
    await typeKey(key, expected);
  }
  await device.screenshot("typed");
});

test("the host app: an edited field, the keyboard type, the globe, dismiss and show", async () => {
  // What the person writes in the field is the device's field, which the keyboard continues (the
  // page sends the edit and the touches in the order they happened).
  await device.page.fill("#field", "hello ");
  await typeKey("x", "hello x");

  await device.page.selectOption("#fieldType", "emailAddress");
  await waitFor("the e-mail keyboard", async () => DevicePage.keyIn(await device.tree(), "@"));
  await typeKey("@", "hello x@");
  await device.page.selectOption("#fieldType", "none");
  await waitFor("the plain keyboard", async () => !DevicePage.keyIn(await device.tree(), "@"));

  await device.tapNode(DevicePage.symbolKeyIn(await device.tree(), "globe"));
  await device.page.locator("#nextKeyboard").waitFor({state: "visible"});
  await device.page.locator("#nextKeyboard").waitFor({state: "hidden"});

  await device.page.click("#toggleShown");
  await device.page.locator("#keyboardHidden").waitFor({state: "visible"});
  assert.ok(await device.page.locator("#keyboard").isHidden());
  await device.page.click("#toggleShown");
  await device.page.locator("#keyboard").waitFor({state: "visible"});
  await typeKey("y", "hello x@y");
});

test("the keyboard types where the person left the caret, and replaces a selection", async () => {
  await clearField();
  await device.page.fill("#field", "inceput sfarsit");
  // The caret after "inceput", put there with the arrow keys as a person would.
  await device.page.focus("#field");
  await device.page.keyboard.press("End");
  for (let i = 0; i < 8; ++i) await device.page.keyboard.press("ArrowLeft");
  await typeKey("x", "inceputx sfarsit");
  // The caret stays after the typed letter, in the device's field and in the page's.
  assert.equal(await device.page.$eval("#field", f => f.selectionStart), 8);
  await typeKey("y", "inceputxy sfarsit");
  await device.screenshot("caret");

  // "sfarsit" selected with shift and the arrows is replaced by what is typed next.
  await device.page.focus("#field");
  await device.page.keyboard.press("End");
  for (let i = 0; i < 7; ++i) await device.page.keyboard.press("Shift+ArrowLeft");
  const selected =
      await device.page.$eval("#field", f => f.value.slice(f.selectionStart, f.selectionEnd));
  assert.equal(selected, "sfarsit");
  await typeKey("z", "inceputxy z");
  await clearField();
});

test("holding delete for a second deletes as the phone does, and stops when the finger lifts",
     async () => {
  // `keyboard play "hold delete 1.0"` deletes 7: at the touch, after 0.53 s, then every 0.08 s.
  const start = "0123456789abcdefghijklmnopqrstuvwxyz";
  await clearField();
  await device.page.fill("#field", start);
  const key = await device.pagePoint(
      centreOf(DevicePage.symbolKeyIn(await device.tree(), "delete.left.fill")));
  await device.page.mouse.move(key.x, key.y);
  await device.page.mouse.down();
  // The finger stays down for a second: the hold itself, not a wait for the page.
  await device.page.waitForTimeout(1000);
  await device.page.mouse.up();
  await waitFor("the deletes to reach the page", async () => (await device.fieldText()) !== start);
  // Anything still on its way after the lift has had more than a repeat's time to arrive.
  await device.page.waitForTimeout(300);
  const deleted = start.length - (await device.fieldText()).length;
  assert.ok(Math.abs(deleted - 7) <= 1, `deleted ${deleted}`);
  await clearField();
});

// Presses Tab until `selector` has focus, at most `most` times; answers how many it took.
async function tabTo(selector, most) {
  for (let presses = 1; presses <= most; ++presses) {
    await device.page.keyboard.press("Tab");
    if (await device.page.$eval(selector, element => element === document.activeElement)) return presses;
  }
  throw new Error(`${most} Tabs did not reach ${selector}`);
}

async function typedOnComputer(expected) {
  let text;
  await waitFor(`${JSON.stringify(expected)} in the field`,
                async () => (text = await device.fieldText()) === expected)
    .catch(error => { throw new Error(`${error.message}; the field has ${JSON.stringify(text)}`); });
}

test("the computer's keys type on the phone's keyboard once Tab has brought focus to it", async () => {
  await clearField();
  await device.page.focus("#field");
  // Past Clear and the keyboard type, as the page reads.
  assert.ok((await tabTo("#keyboard", 3)) <= 3);
  const focus = await device.page.$eval("#keyboard", img =>
    ({visible: img.matches(":focus-visible"), outline: getComputedStyle(img).outlineStyle}));
  assert.deepEqual(focus, {visible: true, outline: "solid"});
  assert.match(await device.page.getAttribute("#keyboard", "aria-label"), /keyboard.*type/);
  await device.screenshot("keyboard-focus");

  // Shift is a touch on the phone's shift, so the next letter is a capital and the one after not.
  await device.page.keyboard.press("Shift+s");
  await typedOnComputer("S");
  await device.page.keyboard.type("alut");
  await typedOnComputer("Salut");
  // A capital typed without Shift (caps lock, or a tool's typing) shifts the phone too.
  await device.page.keyboard.type(" Ion");
  await typedOnComputer("Salut Ion");
  await device.page.keyboard.press("Backspace");
  await typedOnComputer("Salut Io");
  await device.page.keyboard.press("Enter");
  await typedOnComputer("Salut Io\n");
  // "@" is on the numbers page: reached through 123 and back; the digits row types at once.
  await device.page.keyboard.press("@");
  await device.page.keyboard.press("1");
  await device.page.keyboard.press("Space");
  await device.page.keyboard.press("x");
  await typedOnComputer("Salut Io\n@1 x");

  // Tab is not the phone's: it moves on from the keyboard, and Shift+Tab comes back.
  await device.page.keyboard.press("Tab");
  assert.notEqual(await device.page.evaluate(() => document.activeElement.id), "keyboard");
  await device.page.keyboard.press("Shift+Tab");
  assert.equal(await device.page.evaluate(() => document.activeElement.id), "keyboard");
  await device.page.evaluate(() => document.activeElement.blur());
  await clearField();
});

// A key of a layout playwright's keyboard has not (it would only insert the text): its events as
// the browser sends them, to the focused keyboard.
async function pressLayoutKey(key) {
  await device.page.$eval("#keyboard", (img, key) => {
    for (const type of ["keydown", "keyup"]) {
      img.dispatchEvent(new KeyboardEvent(type, {key, code: "IntlBackslash", bubbles: true}));
    }
  }, key);
}

// Which of the keyboard's pages the tree shows, by its toggles.
function pageShown(tree) {
  if (DevicePage.keyIn(tree, "#+=")) return "numbers";
  if (DevicePage.keyIn(tree, "ABC")) return "symbols";
  return "letters";
}

test("shift then a word at a person's rhythm: the capital is the first letter", async () => {
  const tree = await device.tree();
  await device.page.locator("#keyboard").scrollIntoViewIfNeeded();
  const at = async node => device.pagePoint(centreOf(node));
  const shift = await at(DevicePage.symbolKeyIn(tree, "shift"));
  const letters = [];
  for (const title of ["h", "e", "y"]) letters.push(await at(DevicePage.keyIn(tree, title)));
  for (const gap of [100, 200, 400]) {
    await clearField();
    // The gaps are the person's rhythm between taps, not a wait for the page.
    await device.page.mouse.click(shift.x, shift.y);
    for (const point of letters) {
      await device.page.waitForTimeout(gap);
      await device.page.mouse.click(point.x, point.y);
    }
    await waitFor(`'Hey' at ${gap} ms`, async () => (await device.fieldText()) === "Hey")
      .catch(async error => { throw new Error(`${error.message}: ${await device.fieldText()}`); });
    await waitFor("small letters again", async () => hasTitle(await device.tree(), "q"));
  }
  await clearField();
});

test("a click on the keyboard gives it the computer's keys, and Escape or a click elsewhere takes them back",
     async () => {
  await clearField();
  const {width, height} = device.page.viewportSize();
  try {
    for (const [w, h] of [[1280, 720], [390, 844]]) {
      await device.page.setViewportSize({width: w, height: h});
      // The last control the person used had focus; the click on a key takes it.
      await device.page.click("#clearField");
      await device.tapKey("q");
      await typedOnComputer("q");
      const focus = await device.page.$eval("#keyboard", img =>
        ({focused: img === document.activeElement, outline: getComputedStyle(img).outlineStyle}));
      assert.deepEqual(focus, {focused: true, outline: "solid"}, `${w}×${h}`);
      const scrolled = await device.page.evaluate(() => scrollY);
      // Space and Enter type on the phone: Clear is not pressed and the page does not scroll.
      await device.page.keyboard.press("Space");
      await device.page.keyboard.press("Enter");
      await device.page.keyboard.press("PageDown");
      await typedOnComputer("q \n");
      assert.equal(await device.page.evaluate(() => scrollY), scrolled, `${w}×${h}: the page scrolled`);
      await device.screenshot(`keyboard-clicked-${w}x${h}`);
      await device.page.keyboard.press("Escape");
      assert.notEqual(await device.page.evaluate(() => document.activeElement.id), "keyboard");
      await device.page.keyboard.press("x");
      assert.equal(await device.fieldText(), "q \n", "a key after Escape typed on the phone");
      // A click elsewhere takes the keys back too.
      await device.tapKey("w");
      await typedOnComputer("q \nw");
      await device.page.click("h1");
      assert.notEqual(await device.page.evaluate(() => document.activeElement.id), "keyboard");
      await clearField();
    }
  } finally {
    await device.page.setViewportSize({width, height});
  }
});

test("every printable computer key types through the phone's pages, and the page is put back",
     async () => {
  await clearField();
  await device.page.focus("#keyboard");
  // Symbols from the numbers page and the #+= page between letters; the digits row at once.
  const text = "Ok; 5% (sure)! a+b=[c] #1 & \"q\" ~x_y";
  await device.page.keyboard.type(text);
  await typedOnComputer(text);
  assert.equal(pageShown(await device.tree()), "letters");

  // A character on no page is not typed, and the page says so once, beside the keyboard.
  // A Romanian layout's letters, by a long press on their base letter and a slide, as a finger
  // would. A capital one the popup offers only small (a touch uses shift up before the popup
  // shows) is not typed, and said.
  await device.page.keyboard.type(" m");
  for (const letter of ["â", "ș", "Î", "ț", "ă"]) await pressLayoutKey(letter);
  await typedOnComputer(text + " mâșță");
  await waitFor("the capital said", async () => (await device.page.textContent("#keyboardNote")) ===
    "The phone's keyboard offers “î”, not “Î”, so it was not typed.");

  // A key of a layout the test's keyboard has not, twice.
  await pressLayoutKey("§");
  await pressLayoutKey("§");
  await device.page.keyboard.press("z");
  await typedOnComputer(text + " mâșțăz");
  const note = device.page.locator("#keyboardNote");
  await note.waitFor({state: "visible"});
  assert.equal(await note.textContent(),
               "“§” is on none of the phone's keyboard pages, so it was not typed.");
  const noteBox = await note.boundingBox();
  const keyboardBox = await device.page.locator("#keyboard").boundingBox();
  const gap = keyboardBox.y - (noteBox.y + noteBox.height);
  assert.ok(gap >= 0 && gap <= 20, `the note ${gap} px above the keyboard`);
  await device.page.locator("#phoneFrame").screenshot({path: join(artifacts, "keyboard-note.png")});

  // Left on the numbers page and reloaded, the phone still types letters: the letters page first.
  await clearField();
  await device.tapKey("123");
  await waitFor("the numbers page", async () => pageShown(await device.tree()) === "numbers");
  await device.page.reload();
  await device.page.locator("#keyboard").waitFor({state: "visible"});
  await device.page.focus("#keyboard");
  await device.page.keyboard.type("Hi 2u");
  await typedOnComputer("Hi 2u");
  assert.equal(pageShown(await device.tree()), "letters");
  await device.page.evaluate(() => document.activeElement.blur());
  await clearField();
});

test("a button over each key and clip, named as a screen reader says it, in row order, that types",
     async () => {
  const layer = device.page.locator("#keys button");
  await copyText("layer clip e2e");
  await waitFor("the copy in the strip", async () =>
    DevicePage.stripCells(await device.tree()).some(cell => cell.title.includes("layer clip e2e")), 5000);
  await waitFor("its button", async () =>
    (await device.page.getByRole("button", {name: "layer clip e2e", exact: true}).count()) === 1);
  for (const name of ["shift", "delete", "globe", "space", "return", "123", "q", "m"]) {
    assert.equal(await device.page.getByRole("button", {name, exact: true}).count(), 1, name);
  }
  // As many as the tree's visible buttons, each over its key, in the rows' order.
  const tree = await device.tree();
  const keys = [...nodesOf(tree.tree)].filter(node => node.kind === "button");
  await waitFor("a button for each key", async () => (await layer.count()) === keys.length);
  const boxes = await layer.evaluateAll(buttons => buttons.map(button => {
    const box = button.getBoundingClientRect();
    return {name: button.getAttribute("aria-label"), x: box.x + box.width / 2, y: box.y + box.height / 2};
  }));
  for (let i = 1; i < boxes.length; ++i) {
    const [a, b] = [boxes[i - 1], boxes[i]];
    assert.ok(b.y > a.y + 1 || (Math.abs(b.y - a.y) <= 1 && b.x > a.x), `${a.name} then ${b.name}`);
  }
  const q = await device.pagePoint(centreOf(DevicePage.keyIn(tree, "q")));
  const qBox = boxes.find(box => box.name === "q");
  assert.ok(Math.abs(qBox.x - q.x) < 2 && Math.abs(qBox.y - q.y) < 2, `q at ${JSON.stringify(qBox)}`);

  // Pressed from the computer's keyboard, as a screen reader or a Tab would: the same touches.
  await clearField();
  await device.page.getByRole("button", {name: "q", exact: true}).focus();
  await device.page.locator("#phoneFrame").screenshot({path: join(artifacts, "key-button-focus.png")});
  await device.page.keyboard.press("Enter");
  await typedOnComputer("q");
  await device.page.getByRole("button", {name: "space", exact: true}).focus();
  await device.page.keyboard.press("Space");
  await typedOnComputer("q ");
  // The clips are Tab stops of their own, right after the keyboard.
  await device.page.focus("#keyboard");
  await device.page.keyboard.press("Tab");
  assert.equal(await device.page.evaluate(() => document.activeElement.parentElement.id), "keys");
  await clearField();
  await device.page.getByRole("button", {name: "layer clip e2e", exact: true}).press("Enter");
  await typedOnComputer("layer clip e2e");
  await device.page.evaluate(() => document.activeElement.blur());
  await clearField();
});

// The page as a new owner opens it (the guide shown), one setting edited, checked by axe-core;
// the content policy is set aside for that page alone, so the checker can be added to it.
async function axeViolations(width, height) {
  const context = await device.browser.newContext({bypassCSP: true, viewport: {width, height}});
  const page = await context.newPage();
  try {
    await page.goto(`${device.url}signin#key=${device.key}`);
    await page.locator("#keyboard").waitFor({state: "visible"});
    await page.locator("#keys button").first().waitFor({state: "attached"});
    await page.locator("#settings tr.set").first().waitFor({state: "attached"});
    await page.addScriptTag({path: axeScript});
    const found = [];
    for (const screen of width < 1200 ? ["Phone", "Home screen"] : ["Phone"]) {
      if (width < 1200) await page.getByRole("tab", {name: screen}).click();
      const {violations} = await page.evaluate(() => axe.run(document, {resultTypes: ["violations"]}));
      for (const violation of violations) {
        if (violation.impact !== "serious" && violation.impact !== "critical") continue;
        found.push(`${screen}: ${violation.id} (${violation.impact}): ` +
                   violation.nodes.map(node => node.target.join(" ")).join(", "));
      }
    }
    await page.screenshot({path: join(artifacts, `axe-${width}x${height}.png`), fullPage: true});
    return found;
  } finally {
    await context.close();
  }
}

test("axe-core finds no serious or critical violation at 390×844 and 1280×720", async () => {
  await device.page.locator('#settings input[data-key="kb_cornerRadius"]').fill("7");
  await device.page.locator('#settings input[data-key="kb_cornerRadius"]').press("Enter");
  await waitFor("a setting edited", async () => (await storedSetting("kb_cornerRadius")).value === 7);
  try {
    for (const [width, height] of [[390, 844], [1280, 720]]) {
      assert.deepEqual(await axeViolations(width, height), [], `${width}×${height}`);
    }
  } finally {
    await resetSetting("kb_cornerRadius");
  }
});

test("Backspace held on the computer deletes as a held delete does on the phone", async () => {
  const start = "0123456789abcdefghijklmnopqrstuvwxyz";
  await clearField();
  await device.page.fill("#field", start);
  await device.page.focus("#field");
  await tabTo("#keyboard", 3);
  await device.page.keyboard.down("Backspace");
  // The key stays down for a second: the hold itself, not a wait for the page. The browser's own
  // repeats of the key meanwhile are not extra deletes.
  await device.page.waitForTimeout(1000);
  await device.page.keyboard.up("Backspace");
  // A letter typed after the lift arrives after every delete the hold made.
  await device.page.keyboard.press("q");
  const text = await waitFor("the letter after the deletes", async () => {
    const now = await device.fieldText();
    return now.endsWith("q") ? now : null;
  });
  const deleted = start.length - (text.length - 1);
  assert.ok(Math.abs(deleted - 7) <= 1, `deleted ${deleted}`);
  assert.equal(text, start.slice(0, start.length - deleted) + "q");
  await device.page.evaluate(() => document.activeElement.blur());
  await clearField();
});

test("Tab reaches the image's drop zone and file chooser; Enter or Space opens the chooser",
     async () => {
  // Listened for from before the first Tab: the browser starts handing choosers to the test only
  // once it has taken in the listener, and a chooser opened before that would be missed.
  const choosers = [];
  const onChooser = chooser => choosers.push(chooser);
  device.page.on("filechooser", onChooser);
  try {
    await device.page.focus("#copy");
    await tabTo("#dropZone", 1);
    assert.ok(await device.page.$eval("#dropZone", zone => zone.matches(":focus-visible")));
    await device.page.keyboard.press("Enter");
    const fromZone = await waitFor("the chooser from the drop zone", () => choosers.shift());
    assert.equal(await fromZone.element().evaluate(input => input.id), "imageFile");
    await fromZone.setFiles([]);

    await tabTo("#imageFile", 1);
    await device.page.keyboard.press("Space");
    await (await waitFor("the chooser from its link", () => choosers.shift())).setFiles([]);
  } finally {
    device.page.off("filechooser", onChooser);
  }
  await device.page.evaluate(() => document.activeElement.blur());
});

test("a key looks pressed while the finger is on it", async () => {
  const pressed = tree => [...nodesOf(tree.tree)].some(n => n.title === "k" && n.highlighted);
  const before = await device.page.$eval("#keyboard", img => img.src);
  const key = await device.pagePoint(centreOf(DevicePage.keyIn(await device.tree(), "k")));
  await device.page.mouse.move(key.x, key.y);
  await device.page.mouse.down();
  await waitFor("k pressed", async () => pressed(await device.tree()));
  // The page shows the picture drawn with the key down.
  await waitFor("a new picture", async () =>
    (await device.page.$eval("#keyboard", img => img.complete && img.src)) !== before);
  await device.screenshot("pressed");
  await device.page.mouse.up();
  await waitFor("k let go", async () => !pressed(await device.tree()));
  await clearField();
});

test("full access off hides the strip; a key's haptic shows as a tick on the picture", async () => {
  await device.page.evaluate(() => {
    window.ticks = 0;
    new MutationObserver(() => {
      if (document.getElementById("keyboard").classList.contains("tick")) ++window.ticks;
    }).observe(document.getElementById("keyboard"), {attributes: true, attributeFilter: ["class"]});
  });
  await device.tapKey("k");
  await waitFor("a tick", () => device.page.evaluate(() => window.ticks > 0));

  const fullAccessNote = tree => {
    for (const node of nodesOf(tree.tree)) {
      if (node.kind === "label" && String(node.text).includes("Full Access")) return true;
    }
    return false;
  };
  await device.page.uncheck("#fullAccess");
  await waitFor("the strip replaced by the note", async () => {
    const tree = await device.tree();
    return DevicePage.stripCells(tree).length === 0 && fullAccessNote(tree);
  });
  await device.screenshot("no-full-access");
  await device.page.check("#fullAccess");
  await waitFor("the strip back", async () => !fullAccessNote(await device.tree()));
});

test("a text copied on the page is leftmost in the strip within 3 s and types when tapped",
     async () => {
  const text = "strip e2e";
  await copyText(text);
  const copiedAt = Date.now();
  const cell = await waitFor("the copy leftmost in the strip", async () => {
    const [leftmost] = DevicePage.stripCells(await device.tree());
    return leftmost && leftmost.title.includes(text) ? leftmost : null;
  }, 3000);
  assert.ok(Date.now() - copiedAt <= 3000);
  await waitFor("the pasteboard panel", async () =>
    (await device.page.locator("#pasteboardItems").textContent()).includes(text));

  await clearField();
  await device.tapNode(cell);
  await waitFor("the clip typed into the field", async () => (await device.fieldText()) === text);
  await device.screenshot("strip");
});

test("the concealed and transient boxes mark the copy", async () => {
  for (const [box, type] of [["#concealed", "org.nspasteboard.ConcealedType"],
                             ["#transient", "org.nspasteboard.TransientType"]]) {
    await device.page.check(box);
    await copyText("secret 1234");
    const board = await waitFor(`a copy marked ${type}`, async () => {
      const now = await device.getJson("/api/pasteboard");
      return now.items[0]?.some(entry => entry.type === type) ? now : null;
    });
    if (box === "#concealed") {
      assert.ok(!JSON.stringify(board).includes("secret 1234"), "a concealed text is not shown");
    }
    await waitFor("the marker in the pasteboard panel", async () =>
      (await device.page.locator("#pasteboardItems").textContent()).includes(type));
    await device.page.uncheck(box);
  }
});

test("an image chosen on the page shows its thumbnail in the strip and in the store", async () => {
  const imagesBefore =
    DevicePage.stripCells(await device.tree()).filter(cell => cell.image).length;
  await device.page.setInputFiles("#imageFile", fixture);
  await waitFor("the image leftmost in the strip", async () => {
    const cells = DevicePage.stripCells(await device.tree());
    return cells.length > 0 && cells[0].image && cells[0].image.width > 0 &&
           cells.filter(cell => cell.image).length === imagesBefore + 1;
  }, 5000);
  const clip = await newestClip();
  assert.equal(clip.kind, "image");
  const thumbnail = device.page.locator(`#clips li[data-id="${clip.id}"] img`);
  await waitFor("the store's thumbnail loaded", () => thumbnail.evaluate(
    img => img.complete && img.naturalWidth > 0 && img.src.startsWith("blob:") &&
           img.dataset.source === "/thumbnails/" + img.closest("li").dataset.id));
  await device.screenshot("image");

  // The picture touched in the strip goes back on the pasteboard, written by the keyboard's own
  // process: the pasteboard panel follows it.
  await copyText("over the picture");
  await waitFor("the text on the pasteboard panel", async () =>
    (await device.page.textContent("#pasteboardItems")).includes("over the picture"));
  const before = await device.page.textContent("#changeCount");
  const picture = DevicePage.stripCells(await device.tree()).find(cell => cell.image);
  await device.tapNode(picture);
  await waitFor("the picture back on the pasteboard panel", async () =>
    (await device.page.textContent("#changeCount")) !== before &&
    (await device.page.textContent("#pasteboardItems")).includes("public.png"));
});

test("an image dropped on the drop zone goes onto the pasteboard", async () => {
  const png = readFileSync(fixture);
  const dataTransfer = await device.page.evaluateHandle(bytes => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], "dropped.png", {type: "image/png"}));
    return transfer;
  }, Array.from(png));
  const before = (await device.getJson("/api/pasteboard")).changeCount;
  await device.page.dispatchEvent("#dropZone", "drop", {dataTransfer});
  const board = await waitFor("the dropped image on the pasteboard", async () => {
    const now = await device.getJson("/api/pasteboard");
    return now.changeCount > before ? now : null;
  });
  assert.deepEqual(board.items, [[{type: "public.png", length: png.length}]]);
  await waitFor("the pasteboard panel", async () =>
    (await device.page.locator("#pasteboardItems").textContent())
      .includes(`public.png · ${png.length} bytes`));
});

test("each widget family shows the newest clip after a refresh", async () => {
  const families = ["systemSmall", "systemMedium", "accessoryRectangular", "accessoryInline"];
  const shotsBefore = {};
  for (const family of families) {
    shotsBefore[family] = await device.page.locator("#widget-" + family).screenshot();
  }
  const text = "widget e2e";
  await copyText(text);
  await waitFor("the copy in the store", async () => (await newestClip())?.text === text, 5000);
  const sourcesBefore = {};
  for (const family of families) {
    sourcesBefore[family] = await device.page.getAttribute("#widget-" + family, "src");
  }
  await device.page.click("#refreshWidget");
  for (const family of families) {
    const picture = device.page.locator("#widget-" + family);
    await waitFor(`the ${family} picture reloaded`, () => picture.evaluate(
      (img, before) => img.getAttribute("src") !== before && img.complete && img.naturalWidth > 0,
      sourcesBefore[family]));
    const {entry} = await device.getJson("/api/widget/" + family);
    assert.ok(JSON.stringify(entry.item ?? null).includes(text), `${family}: ${JSON.stringify(entry)}`);
    const shot = await picture.screenshot();
    assert.notDeepEqual(shot, shotsBefore[family], `${family} looks as before the copy`);
    // Shown at its size in points: the picture's pixels over the device's scale.
    const sizes = await picture.evaluate(img => [img.naturalWidth, img.getBoundingClientRect().width]);
    assert.ok(Math.abs(sizes[0] / 3 - sizes[1]) < 1, `${family}: ${sizes}`);
  }
  // Beside Refresh: when the shown entry is from, and when the widget is asked again.
  await waitFor("the entry's and the reload's times", async () =>
    /^entry of .+ · next reload .+$/.test(await device.page.textContent("#widgetTimes")));
  await device.screenshot("widgets");
});

// The device answers a widget picture it is too busy for with 503 and Retry-After (another page
// drawing the widget); the page asks again and the picture arrives, with no word of a failure.
test("a widget picture the device was too busy for is asked again and shown", async () => {
  const picture = device.page.locator("#widget-systemMedium");
  const before = await picture.getAttribute("src");
  let refused = 0;
  const busy = /\/widget\/systemMedium\.png/;
  await device.page.route(busy, route => {
    if (refused++ > 0) return route.continue();
    return route.fulfill({status: 503, headers: {"Retry-After": "0"}, body: "the widget is busy"});
  });
  try {
    const logged = await device.allowConsoleErrors(deviceRefusals(503), async () => {
      await device.page.click("#refreshWidget");
      await waitFor("the systemMedium picture reloaded", () => picture.evaluate(
        (img, old) => img.getAttribute("src") !== old && img.complete && img.naturalWidth > 0,
        before));
    });
    assert.equal(logged.length, 1, "the one refusal is the only error logged");
    assert.ok(refused >= 2, "refused once, then asked again");
    assert.doesNotMatch(await device.page.textContent("body"), /could not be drawn/);
  } finally {
    await device.page.unroute(busy);
  }
});

test("a setting changed on the page shows on the keyboard at once, and the page says how", async () => {
  const heightBefore = (await device.tree()).height;
  assert.ok(DevicePage.keyIn(await device.tree(), "1"), "the number row is shown by default");
  const pictureBefore = await device.page.evaluate(() => document.getElementById("keyboard").naturalHeight);
  const box = device.page.locator('#settings input[data-key="kb_showNumberRow"]');
  await box.uncheck();
  // Within a second, with nothing else pressed: the device showed the keyboard again.
  await waitFor("the keyboard without its number row", async () => {
    const tree = await device.tree();
    return !DevicePage.keyIn(tree, "1") && tree.height < heightBefore;
  }, 1000);
  await waitFor("a shorter keyboard picture", () => device.page.evaluate(
    before => document.getElementById("keyboard").naturalHeight < before, pictureBefore), 1000);
  assert.match(await device.page.textContent("#settingsShown"),
               /^Number row written; the keyboard was hidden and shown again to read it/);
  await device.screenshot("setting");

  // A dismissed keyboard reads it when it is next shown, and the page says that instead.
  await device.page.click("#toggleShown");
  await device.page.locator("#keyboardHidden").waitFor({state: "visible"});
  await device.page.click('#settings tr:has(input[data-key="kb_showNumberRow"]) button');
  await waitFor("the setting reset", async () => !("value" in await storedSetting("kb_showNumberRow")));
  await waitFor("the page saying so", async () => /dismissed and reads it when it is next shown/
    .test(await device.page.textContent("#settingsShown")));
  assert.equal(await device.page.locator("#keyboard").isHidden(), true, "the write showed the keyboard");
  await device.page.click("#toggleShown");
  await waitFor("the number row back", async () => DevicePage.keyIn(await device.tree(), "1"));
});

async function storedSetting(key) {
  const {settings} = await device.getJson("/api/settings");
  return settings.find(s => s.key === key);
}

function settingNote(key) {
  return device.page.locator(`#settings tr[data-key="${key}"] .note`);
}

async function resetSetting(key) {
  await device.page.click(`#settings tr[data-key="${key}"] td.reset button`);
  await waitFor(`${key} reset`, async () => !("value" in await storedSetting(key)));
}

test("a value the keyboard misreads is written, and its field says what the keyboard will do", async () => {
  const cases = [
    {key: "kb_keySpacing", bad: "-40", stored: -40,
     note: "outside 0–20 pt: keys will overlap or vanish", good: "8", goodStored: 8},
    {key: "kb_textColorHex", bad: "red", stored: "red",
     note: "not a colour the keyboard reads: it uses the system colour",
     good: "#203040", goodStored: "#203040"},
    {key: "kb_h_row1", bad: "400", stored: 400,
     note: "outside 24–100 pt: keys will be too small to hit or crowd the screen",
     good: "50", goodStored: 50},
  ];
  for (const c of cases) {
    const row = device.page.locator(`#settings tr[data-key="${c.key}"]`);
    // The person sees the setting's name and help, not only its key.
    assert.ok((await row.locator(".name").textContent()).length > 0);
    assert.ok((await row.locator(".help").textContent()).length > 0);
    const input = device.page.locator(`#settings input[data-key="${c.key}"]`);
    await input.fill(c.bad);
    await input.press("Enter");
    await waitFor(`${c.key} = ${c.bad} written`, async () => (await storedSetting(c.key)).value === c.stored);
    await waitFor(`the note beside ${c.key}`, async () => (await settingNote(c.key).textContent()) === c.note);
    assert.equal(await device.page.locator("#status").textContent(), "", "the note is the field's, not the page's");
    // Another field's edit leaves it; the next edit of this one takes it away.
    await device.page.locator('#settings input[data-key="kb_cornerRadius"]').fill("6");
    await device.page.locator('#settings input[data-key="kb_cornerRadius"]').press("Enter");
    await waitFor("the corner radius written", async () => (await storedSetting("kb_cornerRadius")).value === 6);
    assert.equal(await settingNote(c.key).textContent(), c.note);
    await input.fill(c.good);
    assert.ok(await settingNote(c.key).isHidden(), "the edit clears the older note");
    await input.press("Enter");
    await waitFor(`${c.key} = ${c.good} written`, async () =>
      (await storedSetting(c.key)).value === c.goodStored);
    assert.ok(await settingNote(c.key).isHidden());
    if (c.key === "kb_keySpacing") {
      await input.fill("-40");
      await input.press("Enter");
      await waitFor("the note again", async () => (await settingNote(c.key).textContent()) === c.note);
      await device.screenshot("settings");
    }
    await resetSetting(c.key);
    assert.ok(await settingNote(c.key).isHidden());
  }
  await resetSetting("kb_cornerRadius");
});

test("the colour picker sets the hex text, and Clear gives the system's colour back", async () => {
  const key = "kb_letterKeyColorHex";
  const text = device.page.locator(`#settings input[data-key="${key}"]`);
  assert.equal(await text.inputValue(), "");
  await device.page.locator(`#settings tr[data-key="${key}"] input[type=color]`).fill("#ff8800");
  await waitFor("the hex text from the picker", async () => (await text.inputValue()) === "#ff8800");
  await waitFor("the picked colour written", async () => (await storedSetting(key)).value === "#ff8800");
  // The text sets the picker back.
  await text.fill("#102030");
  await waitFor("the picker from the text", async () => (await device.page
    .locator(`#settings tr[data-key="${key}"] input[type=color]`).inputValue()) === "#102030");
  await text.press("Enter");
  await waitFor("the typed colour written", async () => (await storedSetting(key)).value === "#102030");
  await resetSetting(key);
  await waitFor("the text emptied: the system's colour", async () => (await text.inputValue()) === "");
});

test("a setting changed in a second tab shows in the first within a few seconds", async () => {
  // The page in a window of its own, signed in by the printed address.
  const context = await device.browser.newContext();
  const second = await context.newPage();
  try {
    await second.goto(device.signInUrl);
    await second.waitForURL(device.url);
    const there = second.locator('#settings input[data-key="kb_keySpacing"]');
    await there.waitFor({state: "visible"});
    await there.fill("-3");
    await there.press("Enter");
    const here = device.page.locator('#settings input[data-key="kb_keySpacing"]');
    await waitFor("the first tab showing -3", async () => (await here.inputValue()) === "-3", 5000);
    await waitFor("its note in the first tab", async () =>
      (await settingNote("kb_keySpacing").textContent()).startsWith("outside 0–20 pt"), 5000);
    // A field the person is in keeps what they are typing.
    const radius = device.page.locator('#settings input[data-key="kb_cornerRadius"]');
    await radius.fill("9");
    await second.locator('#settings tr[data-key="kb_keySpacing"] td.reset button').click();
    await waitFor("the first tab back at the default", async () => (await here.inputValue()) === "5", 5000);
    assert.equal(await radius.inputValue(), "9");
    assert.ok(!("value" in await storedSetting("kb_cornerRadius")));
  } finally {
    await context.close();
  }
  await device.page.locator('#settings input[data-key="kb_cornerRadius"]').fill("5");
  await device.page.locator("#settings input[data-key=\"kb_cornerRadius\"]").blur();
  await waitFor("the corner radius untouched", async () =>
    !("value" in await storedSetting("kb_cornerRadius")) ||
    (await storedSetting("kb_cornerRadius")).value === 5);
  if ("value" in await storedSetting("kb_cornerRadius")) await resetSetting("kb_cornerRadius");
});

test("dark mode darkens the phone and the keyboard's picture", async () => {
  const keyboard = device.page.locator("#keyboard");
  const lightShot = await keyboard.screenshot();
  const lightSrc = await keyboard.getAttribute("src");
  const brightness = () => device.page.evaluate(() => {
    const [r, g, b] = getComputedStyle(document.getElementById("phone")).backgroundColor
      .match(/\d+/g).map(Number);
    return (r + g + b) / 3;
  });
  assert.ok((await brightness()) > 200);

  await device.page.check("#dark");
  await waitFor("a dark phone", async () => (await brightness()) < 60);
  await waitFor("a new keyboard picture", async () =>
    (await keyboard.getAttribute("src")) !== lightSrc &&
    (await keyboard.evaluate(img => img.complete && img.naturalWidth > 0)));
  assert.notDeepEqual(await keyboard.screenshot(), lightShot);
  assert.ok(await device.page.locator("#home").evaluate(home => home.classList.contains("dark")));
  // The keys' buttons over the picture stay see-through, as the dark phone's own buttons are not.
  const fills = await device.page.$$eval("#keys button", buttons =>
    [...new Set(buttons.map(button => getComputedStyle(button).backgroundColor))]);
  assert.deepEqual(fills, ["rgba(0, 0, 0, 0)"]);
  await device.screenshot("dark");

  await device.page.uncheck("#dark");
  await waitFor("a light phone", async () => (await brightness()) > 200);
});

test("a keyboard that died is announced, restarted from the page, and types again", async () => {
  const server = device.server.pid;
  const children = execFileSync("pgrep", ["-P", String(server)], {encoding: "utf8"})
    .split("\n").filter(Boolean).map(Number);
  const keyboardPid = children.find(pid =>
    readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("TandrelKeyboard"));
  assert.ok(keyboardPid, "the keyboard's process");
  process.kill(keyboardPid, "SIGKILL");

  const banner = device.page.locator("#stopped");
  await banner.waitFor({state: "visible"});
  // Said once, as it happened, over a keyboard that no longer looks alive.
  assert.equal(await device.page.locator("#stoppedText").textContent(),
               "The keyboard stopped (signal 9).");
  assert.ok(await device.page.$eval("#keyboard", img => img.classList.contains("gone")));
  await device.screenshot("stopped");
  await device.page.click("#restart");
  await banner.waitFor({state: "hidden"});
  assert.ok(!(await device.page.$eval("#keyboard", img => img.classList.contains("gone"))));

  await clearField();
  await device.tapKey("q");
  await waitFor("typing after the restart", async () => (await device.fieldText()) === "q");
});

// Where the page's parts are, in CSS px of the whole page, with the window's size.
function layoutNow() {
  return device.page.evaluate(() => {
    const boxOf = id => {
      const element = document.getElementById(id);
      const box = element.getBoundingClientRect();
      return {left: box.left + scrollX, right: box.right + scrollX, top: box.top + scrollY,
              bottom: box.bottom + scrollY, width: box.width, height: box.height,
              shown: element.checkVisibility()};
    };
    const keyboard = document.getElementById("keyboard");
    return {
      window: {width: innerWidth, height: innerHeight},
      scrollWidth: document.documentElement.scrollWidth,
      keyboard: {...boxOf("keyboard"), natural: [keyboard.naturalWidth, keyboard.naturalHeight]},
      phone: boxOf("phoneFrame"), home: boxOf("homeFrame"), switch: boxOf("showHome"),
      pasteboard: boxOf("pasteboardPanel"),
      widgets: Array.from(document.querySelectorAll(".widgets img"), img => ({
        id: img.id, right: img.getBoundingClientRect().right + scrollX,
        shown: img.checkVisibility() && img.complete && img.naturalWidth > 0})),
    };
  });
}

async function resizeTo(width, height) {
  await device.page.setViewportSize({width, height});
  await waitFor(`a ${width}×${height} window`, () => device.page.evaluate(
    ([w, h]) => innerWidth === w && innerHeight === h, [width, height]));
  return layoutNow();
}

// Nothing wider than the window, and the whole keyboard on it, drawn in its own proportions.
function assertFits(layout, where) {
  const {window, keyboard} = layout;
  assert.ok(layout.scrollWidth <= window.width, `${where}: ${layout.scrollWidth} px wide`);
  assert.ok(keyboard.shown, `${where}: the keyboard is shown`);
  assert.ok(keyboard.left >= 0 && keyboard.right <= window.width,
            `${where}: keyboard from ${keyboard.left} to ${keyboard.right}`);
  const [naturalWidth, naturalHeight] = keyboard.natural;
  assert.ok(Math.abs(keyboard.width / keyboard.height - naturalWidth / naturalHeight) < 0.01,
            `${where}: keyboard ${keyboard.width}×${keyboard.height}, picture ${naturalWidth}×${naturalHeight}`);
}

test("the page fits a phone, a laptop and a desktop window; the phone's keys still type", async () => {
  const {width, height} = device.page.viewportSize();
  try {
    await clearField();
    // A phone: the phone fills the width, scaled down, and its right-hand keys type.
    let layout = await resizeTo(390, 844);
    assertFits(layout, "390×844");
    assert.ok(layout.keyboard.width < 390, "the keyboard is scaled to fit its frame");
    assert.ok(layout.switch.shown && !layout.home.shown, "one screen at a time, with a switch");
    assert.match(await device.page.locator("#phone .clock").textContent(), /^\d{1,2}:\d\d$/);
    await typeKey("p", "p");
    await typeKey("l", "pl");
    await device.screenshot("layout-phone");
    assertFits(await resizeTo(360, 640), "360×640");
    await resizeTo(390, 844);

    // The switch shows the home screen's widgets in place of the phone, and the arrow keys bring
    // the phone back.
    await device.page.getByRole("tab", {name: "Home screen"}).click();
    await waitFor("the widgets shown", async () => {
      const now = await layoutNow();
      return !now.keyboard.shown && now.home.shown && now.widgets.length === 4 &&
             now.widgets.every(widget => widget.shown && widget.right <= now.window.width);
    });
    assert.ok((await layoutNow()).scrollWidth <= 390);
    await device.screenshot("layout-phone-home");
    await device.page.keyboard.press("ArrowLeft");
    await waitFor("the phone shown again", async () => (await layoutNow()).keyboard.shown);
    assert.equal(await device.page.evaluate(() => document.activeElement.id), "showPhone");

    // A laptop: both screens side by side, the pasteboard beside them on the first screen.
    layout = await resizeTo(1280, 720);
    assertFits(layout, "1280×720");
    assert.ok(!layout.switch.shown && layout.home.shown && layout.home.left >= layout.phone.right,
              "the home screen beside the phone");
    assert.ok(layout.keyboard.bottom <= 720, `keyboard down to ${layout.keyboard.bottom}`);
    assert.ok(layout.pasteboard.top < 720, `pasteboard from ${layout.pasteboard.top}`);
    assert.ok(layout.pasteboard.left >= layout.home.right, "the panels beside the screens");
    await device.screenshot("layout-laptop");

    // A desktop: the phone at one CSS px a point.
    layout = await resizeTo(1920, 1080);
    assertFits(layout, "1920×1080");
    assert.equal(layout.keyboard.width, 390);
    assert.ok(layout.home.shown && layout.pasteboard.top < 1080);
    await device.screenshot("layout-desktop");
  } finally {
    await device.page.setViewportSize({width, height});
  }
  await clearField();
});

// A new owner's first look, the guide shown, at each size: the keyboard and the field on the first
// screen, and every widget whole and clear of the home bar.
test("a first visit at every size: the keyboard in sight, the widgets whole", async () => {
  for (const [width, height] of [[360, 640], [390, 844], [1280, 720], [1920, 1080]]) {
    const where = `${width}×${height}`;
    const context = await device.browser.newContext({viewport: {width, height}});
    const page = await context.newPage();
    try {
      await page.goto(`${device.url}signin#key=${device.key}`);
      await page.locator("#keyboard").waitFor({state: "visible"});
      await page.locator("#guide").waitFor({state: "visible"});
      await waitFor("the keyboard's picture", () =>
        page.evaluate(() => document.getElementById("keyboard").naturalWidth > 0));
      const boxOf = selector => page.$eval(selector, element => {
        const box = element.getBoundingClientRect();
        return {top: box.top, bottom: box.bottom, left: box.left, right: box.right};
      });
      const keyboard = await boxOf("#keyboard");
      const field = await boxOf("#field");
      // All of the keyboard and the field above the fold, before any scroll.
      assert.ok(keyboard.top >= 0 && keyboard.bottom <= height, `${where}: keyboard ${JSON.stringify(keyboard)}`);
      assert.ok(field.top >= 0 && field.bottom <= height, `${where}: field ${JSON.stringify(field)}`);
      await page.screenshot({path: join(artifacts, `first-visit-${width}x${height}.png`)});

      if (width < 1200) await page.getByRole("tab", {name: "Home screen"}).click();
      await waitFor("the widgets drawn", () => page.evaluate(() =>
        Array.from(document.querySelectorAll(".widgets img")).every(img => img.complete && img.naturalWidth > 0)));
      const home = await boxOf("#home");
      // The home indicator: 5 px high, 7 px above the screen's bottom edge.
      const homeBarTop = home.bottom - 12;
      const figures = await page.$$eval(".widgets figure", figures => figures.map(figure => {
        const box = figure.getBoundingClientRect();
        const img = figure.querySelector("img").getBoundingClientRect();
        return {id: figure.querySelector("img").id, top: box.top, bottom: box.bottom, left: box.left,
                right: box.right, imgWidth: img.width};
      }));
      for (const figure of figures) {
        assert.ok(figure.left >= home.left && figure.right <= home.right && figure.top >= home.top &&
                  figure.bottom <= homeBarTop, `${where}: ${figure.id} ${JSON.stringify(figure)} in ${JSON.stringify(home)}`);
      }
      await page.locator("#homeFrame").screenshot({path: join(artifacts, `first-visit-home-${width}x${height}.png`)});
    } finally {
      await context.close();
    }
  }
});

test("the status bar's clock shows the time and moves on with the minute", async () => {
  // A second page signed in by the owner, its clock under the test's hand from before it loads.
  const page = await device.browser.newPage();
  try {
    await page.clock.install({time: new Date(2024, 4, 6, 9, 41, 30)});
    await page.goto(device.signInUrl);
    await page.waitForURL(device.url);
    await page.locator("#keyboard").waitFor({state: "visible"});
    const clocks = page.locator(".status-bar .clock");
    await waitFor("9:41 in both status bars", async () =>
      (await clocks.allTextContents()).join(" ") === "9:41 9:41");
    await page.clock.runFor(31000);
    await waitFor("9:42 a minute on", async () =>
      (await clocks.allTextContents()).join(" ") === "9:42 9:42");
  } finally {
    await page.close();
  }
});

test("the store panel counts the whole history, pages through it, finds a clip and uses it",
     async () => {
  // Clips stored by another process, as the keyboard's own captures are.
  for (let i = 0; i < 125; ++i) {
    execFileSync(process.env.TANDREL_DEVICE,
                 ["--root", device.root, "store", "add-text", `panel clip ${i}`]);
  }
  const count = async () => Number((await device.page.textContent("#clipCount")).slice(1, -1));
  // The store's own count, which the panel shows once it has heard of the last one.
  const {total} = await device.getJson("/api/store?limit=1");
  assert.ok(total >= 125);
  await waitFor("the whole count", async () => (await count()) === total);
  assert.match(await device.page.textContent("#clipRange"), new RegExp(`^1–50 of ${total}$`));
  await device.page.click("#olderClips");
  await waitFor("the older page", async () =>
    (await device.page.textContent("#clipRange")).startsWith("51–"));
  await device.page.click("#newerClips");
  await waitFor("the newest page again", async () =>
    (await device.page.textContent("#clipRange")).startsWith("1–"));

  // The oldest page one click away, and any page a typed number away; a number past either end
  // goes to that end.
  const pages = Math.ceil(total / 50);
  assert.ok(pages >= 3);
  assert.equal(await device.page.textContent("#clipPages"), String(pages));
  const range = () => device.page.textContent("#clipRange");
  const pageField = device.page.locator("#clipPage");
  const lastRange = `${(pages - 1) * 50 + 1}–${total} of ${total}`;
  await device.page.click("#lastClips");
  await waitFor("the oldest page", async () => (await range()) === lastRange);
  assert.equal(await pageField.inputValue(), String(pages));
  assert.ok(await device.page.isDisabled("#olderClips") && await device.page.isDisabled("#lastClips"));
  const {clips: [oldest]} = await device.getJson(`/api/store?offset=${total - 1}&limit=1`);
  assert.equal(await device.page.textContent("#clips li:last-child .title"), oldest.title);
  // The field, still focused after Enter, then names the page shown, not the number typed.
  for (const [typed, expected, shown] of [["2", "51–100 of ", "2"], [String(pages + 7), lastRange, String(pages)],
                                          ["0", "1–50 of ", "1"], ["-4", "1–50 of ", "1"],
                                          [String(pages), lastRange, String(pages)], ["1", "1–50 of ", "1"]]) {
    await pageField.fill(typed);
    await pageField.press("Enter");
    await waitFor(`page ${typed}`, async () => (await range()).startsWith(expected));
    await waitFor(`page ${shown} named for ${typed}`, async () => (await pageField.inputValue()) === shown);
    assert.ok(await pageField.evaluate(field => field === document.activeElement));
  }
  await device.page.click("#lastClips");
  await waitFor("the oldest page", async () => (await range()) === lastRange);
  await device.page.click("#firstClips");
  await waitFor("the newest page by First", async () => (await range()).startsWith("1–50 of "));
  assert.ok(await device.page.isDisabled("#firstClips") && await device.page.isDisabled("#newerClips"));

  await device.page.fill("#clipFilter", "CLIP 17");
  await waitFor("the one clip found", async () =>
    (await device.page.locator("#clips li").count()) === 1 &&
    (await device.page.textContent("#clips li .title")) === "panel clip 17");
  await clearField();
  await device.page.click("#clips li button");
  await waitFor("the clip typed into the field", async () =>
    (await device.fieldText()) === "panel clip 17");
  await device.screenshot("store-panel");
  await device.page.fill("#clipFilter", "");
  await waitFor("every clip again", async () =>
    (await device.page.locator("#clips li").count()) === 50);
  await clearField();
});

test("the page after a few clips (the picture in docs/page.png)", async () => {
  await copyText("Meeting moved to 14:30, room 2");
  await waitFor("the last copy in the store", async () =>
    (await newestClip())?.text === "Meeting moved to 14:30, room 2", 5000);
  await waitFor("the last copy leftmost in the strip and the store panel", async () => {
    const [leftmost] = DevicePage.stripCells(await device.tree());
    const first = await device.page.locator("#clips li .title").first().textContent();
    return leftmost?.title.includes("Meeting") && first.startsWith("Meeting");
  }, 5000);
  const small = device.page.locator("#widget-systemSmall");
  const before = await small.getAttribute("src");
  await device.page.click("#refreshWidget");
  await waitFor("the widgets redrawn", () => device.page.evaluate(
    before => document.getElementById("widget-systemSmall").getAttribute("src") !== before &&
              Array.from(document.querySelectorAll(".widgets img, #clips img[src]"))
                .every(img => img.complete), before));
  await device.page.screenshot({path: join(artifacts, "page.png"), fullPage: true});
});

test("a reload asks for nothing the server refuses, its icon included", async () => {
  const refused = [];
  const listener = response => {
    if (response.status() >= 400) refused.push(`${response.status()} ${response.url()}`);
  };
  device.page.on("response", listener);
  const icon = device.page.waitForResponse(response => response.url().endsWith("/icon.svg"));
  await device.page.reload();
  assert.equal((await icon).status(), 200);
  await device.page.locator("#keyboard").waitFor({state: "visible"});
  device.page.off("response", listener);
  assert.deepEqual(refused, []);
});

// A PNG of `width` x `height` RGB pixels, banded so that it compresses well; `claimed` sizes go in
// its header instead, as a forged file would have them.
function pngOf(width, height, claimed = {width, height}) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(claimed.width, 0);
  header.writeUInt32BE(claimed.height, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8 bits a channel, RGB, no interlace
  const rows = Buffer.alloc((width * 3 + 1) * height);
  const stride = width * 3 + 1;
  for (let y = 0; y < height; ++y) rows.fill((y >> 4) & 0xff, y * stride + 1, (y + 1) * stride);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                        chunk("IHDR", header), chunk("IDAT", deflateSync(rows)),
                        chunk("IEND", Buffer.alloc(0))]);
}

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

async function dropFile(name, type, bytes) {
  const dataTransfer = await device.page.evaluateHandle(([name, type, base64]) => {
    const transfer = new DataTransfer();
    const data = Uint8Array.from(atob(base64), c => c.charCodeAt(0));
    transfer.items.add(new File([data], name, {type}));
    return transfer;
  }, [name, type, bytes.toString("base64")]);
  await device.page.dispatchEvent("#dropZone", "drop", {dataTransfer});
}

test("a request that fails is said in sight of the panel it came from, on a phone-sized window",
     async () => {
  const {width, height} = device.page.viewportSize();
  const copyRoute = new URL("/api/pasteboard/text", device.url).href;
  const status = device.page.locator("#status");
  try {
    await resizeTo(390, 844);
    await device.page.route(copyRoute, route => route.abort("connectionrefused"));
    await device.allowConsoleErrors(/ERR_CONNECTION_REFUSED/, async () => {
      // In the middle of the window, where a person reads the panel, whatever the tests before
      // left scrolled.
      await device.page.locator("#copy").evaluate(
        button => button.scrollIntoView({block: "center"}));
      assert.ok(await device.page.evaluate(() => scrollY > 0), "the panel is below the header");
      await copyText("never reaches the device");
      await waitFor("the failure said", async () => /^copy: /.test(await status.textContent()));
    });
    const box = await status.boundingBox();
    assert.ok(box && box.y >= 0 && box.y + box.height <= 844 && box.x >= 0 && box.x + box.width <= 390,
              `the status line at ${JSON.stringify(box)} in a 390×844 window`);
    const copyButton = await device.page.locator("#copy").boundingBox();
    assert.ok(box.y >= copyButton.y + copyButton.height || box.y + box.height <= copyButton.y,
              "the line leaves the Copy button uncovered");
    await device.screenshot("status-in-sight");
  } finally {
    await device.page.unroute(copyRoute);
    await device.page.evaluate(() => { document.getElementById("status").textContent = ""; });
    await resizeTo(width, height);
  }
});

const tooLargeWords = "the picture is larger than a clip can hold (at most 16384 pixels a side and " +
                      "67 million pixels in all, a progressive JPEG about 4 million)";

test("a picture not recorded is said: a refused drop at the drop zone, one on the pasteboard in its panel",
     async () => {
  const dropNote = device.page.locator("#dropNote");
  const notRecorded = device.page.locator("#notRecorded");
  // A camera-sized photo is recorded, and nothing is said.
  const photo = pngOf(4000, 3000);
  const before = await newestClip();
  await dropFile("photo.png", "image/png", photo);
  await waitFor("the photo in the store", async () => {
    const newest = await newestClip();
    return newest && newest.id !== before?.id && newest.kind === "image";
  }, 20000);
  await waitFor("the photo on the pasteboard panel", async () =>
    (await device.page.textContent("#pasteboardItems")).includes(`${photo.length} bytes`));
  assert.ok(await dropNote.isHidden());
  assert.ok(await notRecorded.isHidden());

  // Refused drops say why beside the drop zone, in the store's words, and not in the header.
  const refusals = await device.allowConsoleErrors(deviceRefusals(415, 422), async () => {
    for (const [name, type, bytes, said] of [
      ["panorama.png", "image/png", pngOf(2, 2, {width: 20000, height: 10}),
       `panorama.png was not copied: ${tooLargeWords}.`],
      ["notes.txt", "text/plain", Buffer.from("not a picture at all"),
       "notes.txt was not copied: it is not a picture the store can read (only PNG and JPEG are)."],
      ["cut.png", "image/png", photo.subarray(0, photo.length - 200),
       "cut.png was not copied: the picture does not decode (damaged or cut short), so nothing " +
       "was recorded."],
    ]) {
      await dropFile(name, type, bytes);
      await waitFor(`why ${name} was refused`, async () => (await dropNote.textContent()) === said);
      assert.equal(await device.page.textContent("#status"), "", "nothing in the header");
    }
  });
  assert.equal(refusals.length, 3, JSON.stringify(refusals));
  const zone = await device.page.locator("#dropZone").boundingBox();
  const note = await dropNote.boundingBox();
  const gap = note.y - (zone.y + zone.height);
  assert.ok(gap >= 0 && gap <= 16, `the note ${gap} px below the drop zone`);
  assert.ok(await notRecorded.isHidden(), "the photo is still on the pasteboard, and recorded");

  // Another app's copy the keyboard will not record shows with why, whoever put it there.
  const forged = join(device.root, "forged.png");
  writeFileSync(forged, pngOf(2, 2, {width: 20000, height: 10}));
  execFileSync(process.env.TANDREL_DEVICE,
               ["--root", device.root, "pasteboard", "copy-data", forged, "--type", "public.png"]);
  await waitFor("why the pasteboard's picture is not recorded", async () =>
    (await notRecorded.isVisible()) &&
    (await notRecorded.textContent()) === `Not recorded in the store: ${tooLargeWords}.`);
  await device.page.locator("#pasteboardPanel").scrollIntoViewIfNeeded();
  await device.screenshot("picture-not-recorded");
  for (const [width, height] of [[390, 844], [1280, 720]]) {
    await device.page.setViewportSize({width, height});
    await device.page.locator("#notRecorded").scrollIntoViewIfNeeded();
    await device.page.locator("#pasteboardPanel")
      .screenshot({path: join(artifacts, `picture-not-recorded-${width}x${height}.png`)});
  }
  await device.page.setViewportSize({width: 1400, height: 1000});

  // The same copy of a picture it records takes the words away again.
  const good = join(device.root, "photo.png");
  writeFileSync(good, photo);
  execFileSync(process.env.TANDREL_DEVICE, ["--root", device.root, "pasteboard", "copy-image", good]);
  await waitFor("the words gone", () => notRecorded.isHidden());
  // And a refused copy-image never reaches the pasteboard: the command says why.
  assert.throws(() => execFileSync(process.env.TANDREL_DEVICE,
                                   ["--root", device.root, "pasteboard", "copy-image", forged],
                                   {stdio: "pipe"}),
                error => error.stderr.toString().includes(tooLargeWords));
});
