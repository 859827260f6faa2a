// One device served for a browser test: a fresh root, `tandrel-device install`, then `serve` on a
// port the system picks, and Debian's chromium showing its page. Helpers find keys in the
// keyboard's view tree and touch them through the page's keyboard picture.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const device = process.env.TANDREL_DEVICE;
const chromiumPath = process.env.TANDREL_CHROMIUM || "/usr/bin/chromium";
export const artifacts = process.env.TANDREL_E2E_ARTIFACTS || join(tmpdir(), "tandrel-e2e-artifacts");

// Polls `probe` until it answers something truthy, and answers that; fails after `timeoutMs` with
// `what` and the last answer.
export async function waitFor(what, probe, timeoutMs = 10000, intervalMs = 100) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await probe();
    if (last) return last;
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what} (last: ${JSON.stringify(last)})`);
    }
    await new Promise(resolve => setTimeout(resolve, intervalMs));
  }
}

// Every visible node of a view tree, depth first.
export function* nodesOf(node) {
  if (!node || node.hidden) return;
  yield node;
  for (const child of node.children || []) yield* nodesOf(child);
}

export function centreOf(node) {
  const f = node.frame;
  return {x: f.x + f.width / 2, y: f.y + f.height / 2};
}

export class DevicePage {
  static async start() {
    if (!device) throw new Error("TANDREL_DEVICE must name the tandrel-device program");
    const self = new DevicePage();
    self.root = mkdtempSync(join(tmpdir(), "tandrel-e2e-"));
    const install = spawnSync(device, ["--root", self.root, "install"], {encoding: "utf8"});
    if (install.status !== 0) throw new Error("install failed: " + install.stderr);
    self.server = spawn(device, ["--root", self.root, "serve", "--port", "0"],
                        {stdio: ["ignore", "pipe", "pipe"]});
    // A test run that ends abruptly still takes its device down with it.
    process.once("exit", () => self.server.kill("SIGTERM"));
    self.serverErrors = "";
    self.server.stderr.on("data", chunk => { self.serverErrors += chunk; });
    const exited = new Promise(resolve => self.server.once("exit", code => resolve(code)));
    const firstLine = new Promise(resolve =>
      createInterface({input: self.server.stdout}).once("line", resolve));
    const signIn = await Promise.race([
      firstLine,
      exited.then(code => { throw new Error(`serve exited (${code}): ${self.serverErrors}`); }),
    ]);
    // The address that signs the owner in: the server's, with the run's key in its fragment.
    const printed = /^(http:\/\/127\.0\.0\.1:\d+\/)signin#key=([0-9A-F-]{36})$/.exec(signIn);
    if (!printed) throw new Error("serve printed " + signIn);
    [, self.url, self.key] = printed;
    mkdirSync(artifacts, {recursive: true});
    self.browser = await chromium.launch({
      executablePath: chromiumPath,
      args: ["--headless", "--no-sandbox", "--disable-background-networking"],
    });
    // Every page any test opens in this browser is watched: what its script throws, and what it
    // logs as an error (a resource a content policy blocked, a request refused), each with the
    // address it came from. A test that makes a refusal on purpose allows it by name.
    self.pageErrors = [];
    self.consoleErrors = [];
    self.allowances = [];
    const newContext = self.browser.newContext.bind(self.browser);
    self.browser.newContext = async options => {
      const context = await newContext(options);
      context.on("page", page => self.watch(page));
      return context;
    };
    // A context of its own, as the owner's browser profile: its other tabs share the page's
    // storage.
    self.context = await self.browser.newContext({viewport: {width: 1400, height: 1000}});
    self.page = await self.context.newPage();
    self.signInUrl = signIn;
    await self.page.goto(signIn);
    await self.page.locator("#keyboard").waitFor({state: "visible"});
    await waitFor("the keyboard's picture", () =>
      self.page.evaluate(() => document.getElementById("keyboard").naturalWidth > 0));
    return self;
  }

  watch(page) {
    page.on("pageerror", error => this.pageErrors.push(`${error.message} (${page.url()})`));
    page.on("console", message => {
      if (message.type() !== "error") return;
      const logged = `${message.text()} (${message.location().url || page.url()})`;
      const allowance = this.allowances.find(allowed => allowed.pattern.test(logged));
      if (allowance) allowance.seen.push(logged);
      // A widget picture the device is too busy to draw now is answered 503 with Retry-After and
      // asked again by the page: the browser logs the first answer, but nothing went wrong.
      else if (!this.busyWidget().test(logged)) this.consoleErrors.push(logged);
    });
  }

  busyWidget() {
    const origin = new URL(this.url).origin.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    return new RegExp(`^Failed to load resource: the server responded with a status of 503 ` +
                      `.*\\(${origin}/widget/[A-Za-z]+\\.png`);
  }

  // Runs `during` with console errors matching `pattern` allowed (the browser logs each refused
  // request, even one a test makes on purpose); answers those it saw. Any other error still counts.
  async allowConsoleErrors(pattern, during) {
    const allowance = {pattern, seen: []};
    this.allowances.push(allowance);
    try {
      await during();
    } finally {
      this.allowances.splice(this.allowances.indexOf(allowance), 1);
    }
    return allowance.seen;
  }

  // The console errors and script errors since the last call, which forgets them.
  takeErrors() {
    const errors = {console: this.consoleErrors, thrown: this.pageErrors};
    this.consoleErrors = [];
    this.pageErrors = [];
    return errors;
  }

  async stop() {
    await this.browser?.close().catch(() => {});
    if (this.server && this.server.exitCode === null) {
      const exited = new Promise(resolve => this.server.once("exit", resolve));
      this.server.kill("SIGTERM");
      await exited;
    }
    if (this.root) rmSync(this.root, {recursive: true, force: true});
  }

  // What a client other than the signed-in page sends to be let in.
  ownerHeaders() {
    return {"X-Tandrel-Token": this.key};
  }

  async getJson(path) {
    // A kept-alive connection the server has just closed as idle fails before any answer; a GET
    // asked again on a new one is the same question.
    const ask = () => fetch(new URL(path, this.url), {headers: this.ownerHeaders()});
    const response = await ask().catch(error => {
      if (error.message !== "fetch failed") throw error;
      return ask();
    });
    if (!response.ok) throw new Error(`GET ${path}: ${response.status} ${await response.text()}`);
    return response.json();
  }

  async bytes(path) {
    const response = await fetch(new URL(path, this.url), {headers: this.ownerHeaders()});
    return Buffer.from(await response.arrayBuffer());
  }

  async tree() {
    return this.getJson("/api/keyboard/tree");
  }

  // The visible key with this title, or none; a letter is found in either case, as shift shows it.
  static keyIn(tree, title) {
    for (const node of nodesOf(tree.tree)) {
      if (node.kind !== "button" || typeof node.title !== "string") continue;
      if (node.title === title || node.title.toLowerCase() === title) return node;
    }
    return null;
  }

  static symbolKeyIn(tree, symbol) {
    for (const node of nodesOf(tree.tree)) {
      if (node.kind === "button" && node.symbol === symbol) return node;
    }
    return null;
  }

  // The clip strip's cells, left to right.
  static stripCells(tree) {
    const cells = [];
    for (const node of nodesOf(tree.tree)) {
      const actions = Object.values(node.actions || {}).flat();
      if (node.kind === "button" && actions.includes("useClip")) cells.push(node);
    }
    return cells.sort((a, b) => a.frame.x - b.frame.x);
  }

  // Where a point of the keyboard (in points) is in the window, however wide the page shows it.
  async pagePoint(point) {
    const box = await this.page.locator("#keyboard").boundingBox();
    const width = (await this.tree()).tree.frame.width;
    const ratio = box.width / width;
    return {x: box.x + point.x * ratio, y: box.y + point.y * ratio};
  }

  async tapNode(node) {
    // On a small window the keyboard may be below the fold, where a click would miss it.
    await this.page.locator("#keyboard").scrollIntoViewIfNeeded();
    const at = await this.pagePoint(centreOf(node));
    await this.page.mouse.click(at.x, at.y);
  }

  async tapKey(title) {
    const key = DevicePage.keyIn(await this.tree(), title);
    if (!key) throw new Error(`no key titled '${title}'`);
    await this.tapNode(key);
  }

  async fieldText() {
    return this.page.locator("#field").inputValue();
  }

  async screenshot(name) {
    await this.page.screenshot({path: join(artifacts, name + ".png"), fullPage: true});
  }
}
