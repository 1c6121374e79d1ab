// A client of Tarvel's test hook: finds a running Tarvel's information file,
// connects to its port on 127.0.0.1 and speaks its line protocol (one JSON
// object per line each way, every request carrying the token).
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

/** The folder holding the marker "enabled" and the information files. */
export function hookFolder(env = process.env) {
  if (env.TARVEL_HOOK_FOLDER) return env.TARVEL_HOOK_FOLDER;
  const home = env.HOME || os.homedir();
  if (process.platform === "darwin") return path.join(home, "Library", "Tarvel", "testhook");
  const config = env.XDG_CONFIG_HOME && path.isAbsolute(env.XDG_CONFIG_HOME)
    ? env.XDG_CONFIG_HOME : path.join(home, ".config");
  return path.join(config, "Tarvel", "testhook");
}

function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === "EPERM";
  }
}

/** Every hook whose process still runs, newest first: {file, port, token, pid}. */
export function findHooks(folder = hookFolder()) {
  let names;
  try {
    names = fs.readdirSync(folder);
  } catch {
    return [];
  }
  const found = [];
  for (const name of names) {
    if (!/^\d+-\d+\.json$/.test(name)) continue;
    const file = path.join(folder, name);
    try {
      const info = JSON.parse(fs.readFileSync(file, "utf8"));
      if (!Number.isInteger(info.port) || typeof info.token !== "string" || !Number.isInteger(info.pid)) continue;
      if (!processAlive(info.pid)) continue;
      found.push({ file, port: info.port, token: info.token, pid: info.pid, mtime: fs.statSync(file).mtimeMs });
    } catch {
      // a file being written or removed, or not ours
    }
  }
  return found.sort((a, b) => b.mtime - a.mtime);
}

export class NoTarvelError extends Error {}

/** One connection to one hook. Requests are answered one at a time, in order. */
export class HookConnection {
  /** Connects to the newest live hook, or the one of `pid`, or the one in `file`. */
  static async open({ folder = hookFolder(), pid, file } = {}) {
    let target;
    if (file) {
      const info = JSON.parse(fs.readFileSync(file, "utf8"));
      target = { file, ...info };
    } else {
      const hooks = findHooks(folder).filter((h) => pid === undefined || h.pid === pid);
      if (hooks.length === 0) {
        throw new NoTarvelError(pid === undefined
          ? `No Tarvel is listening: no test hook of a running process in ${folder} ` +
            `(create ${path.join(folder, "enabled")}, then load Tarvel)`
          : `No Tarvel with process id ${pid} is listening (no test hook file for it in ${folder})`);
      }
      target = hooks[0];
    }
    const socket = await new Promise((resolve, reject) => {
      const s = net.connect({ host: "127.0.0.1", port: target.port });
      s.once("connect", () => resolve(s));
      s.once("error", (error) => reject(new NoTarvelError(
        `No Tarvel is listening on 127.0.0.1:${target.port} (${error.code}); ${target.file ?? "its file"} is stale`)));
    });
    return new HookConnection(socket, target);
  }

  constructor(socket, target) {
    this.socket = socket;
    this.target = target;
    this.token = target.token;
    this.buffer = "";
    this.lines = [];
    this.waiters = [];
    this.ended = false;
    socket.setEncoding("utf8");
    socket.on("data", (chunk) => {
      this.buffer += chunk;
      for (let at = this.buffer.indexOf("\n"); at >= 0; at = this.buffer.indexOf("\n")) {
        this.lines.push(this.buffer.slice(0, at));
        this.buffer = this.buffer.slice(at + 1);
      }
      this.wake();
    });
    const end = () => { this.ended = true; this.wake(); };
    socket.on("end", end);
    socket.on("close", end);
    socket.on("error", end);
  }

  wake() {
    for (const waiter of this.waiters.splice(0)) waiter();
  }

  /** The next reply line, parsed; rejects when the hook closes the connection or time runs out. */
  nextReply(timeoutMs = 300000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no reply within ${timeoutMs / 1000} s`)), timeoutMs);
      const check = () => {
        if (this.lines.length > 0) {
          clearTimeout(timer);
          resolve(JSON.parse(this.lines.shift()));
        } else if (this.ended) {
          clearTimeout(timer);
          reject(new Error("Tarvel closed the connection without a reply"));
        } else {
          this.waiters.push(check);
        }
      };
      check();
    });
  }

  /** Sends raw bytes as they are. */
  write(bytes) {
    this.socket.write(bytes);
  }

  /** Sends {token, cmd, ...args} and answers the reply. */
  call(cmd, args = {}, timeoutMs) {
    this.write(JSON.stringify({ token: this.token, cmd, ...args }) + "\n");
    return this.nextReply(timeoutMs);
  }

  close() {
    this.socket.destroy();
  }
}
