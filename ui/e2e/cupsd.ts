// A private print server for the browser tests: cupsd with its own
// configuration, spool and Unix socket in a temporary folder, and queues that
// write each job to a file there. `serve` is pointed at it through
// CUPS_SERVER; the machine's own print system is never touched.

import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { chmodSync, chownSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface PrintServer {
  socket: string;
  /** Where the queues write each job they print, as job-<id>.bin. */
  out: string;
  addQueue(name: string, info?: string): void;
  stop(): Promise<void>;
}

function answers(socket: string): Promise<boolean> {
  return new Promise((resolve) => {
    const c = connect(socket);
    c.once("connect", () => {
      c.end();
      resolve(true);
    });
    c.once("error", () => resolve(false));
  });
}

export async function startPrintServer(): Promise<PrintServer> {
  const root = mkdtempSync(join(tmpdir(), "tamro-cups-"));
  chmodSync(root, 0o755);
  for (const d of ["bin/backend", "etc", "cache", "state", "spool", "tmp", "logs", "out"]) {
    mkdirSync(join(root, d), { recursive: true });
  }
  for (const d of ["daemon", "filter", "notifier"]) symlinkSync(`/usr/lib/cups/${d}`, join(root, "bin", d));
  const backend = join(root, "bin/backend/capture");
  writeFileSync(
    backend,
    "#!/bin/sh\n" +
      "[ $# -eq 0 ] && { echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; }\n" +
      'dir="${DEVICE_URI#capture:}"\n' +
      'if [ -n "$6" ]; then cat "$6"; else cat; fi > "$dir/job-$1.bin"\n',
  );
  chmodSync(backend, 0o755);
  const socket = join(root, "cups.sock");
  writeFileSync(
    join(root, "etc/cupsd.conf"),
    `LogLevel warn\nListen ${socket}\nBrowsing No\nWebInterface No\nDefaultAuthType None\n` +
      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n" +
      "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n</Policy>\n",
  );
  let files =
    `ServerRoot ${root}/etc\nServerBin ${root}/bin\nDataDir /usr/share/cups\nCacheDir ${root}/cache\n` +
    `StateDir ${root}/state\nRequestRoot ${root}/spool\nTempDir ${root}/tmp\nErrorLog ${root}/logs/error_log\n` +
    `AccessLog ${root}/logs/access_log\nPageLog ${root}/logs/page_log\nFileDevice No\n`;
  if (process.getuid?.() === 0) {
    files += "User lp\nGroup lp\nSystemGroup root\n";
    for (const d of ["out", "spool", "tmp", "cache", "state", "logs"]) chownSync(join(root, d), 7, 7);
  }
  writeFileSync(join(root, "etc/cups-files.conf"), files);

  const env = { ...process.env };
  delete env.CUPS_SERVER;
  const child: ChildProcess = spawn(
    "/usr/sbin/cupsd",
    ["-f", "-c", join(root, "etc/cupsd.conf"), "-s", join(root, "etc/cups-files.conf")],
    { env, stdio: "ignore" },
  );
  const deadline = Date.now() + 15_000;
  while (!(await answers(socket))) {
    if (Date.now() > deadline || child.exitCode !== null) {
      child.kill("SIGKILL");
      throw new Error("the private cupsd did not answer");
    }
    await new Promise((r) => setTimeout(r, 20));
  }
  return {
    socket,
    out: join(root, "out"),
    addQueue(name, info) {
      const args = ["-p", name, "-v", `capture:${join(root, "out")}`, "-E", ...(info ? ["-D", info] : [])];
      const r = spawnSync("/usr/sbin/lpadmin", args, { env: { ...env, CUPS_SERVER: socket } });
      if (r.status !== 0) throw new Error(`lpadmin ${name}: ${String(r.stderr)}`);
    },
    async stop() {
      if (child.exitCode === null) {
        const gone = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await Promise.race([gone, new Promise((r) => setTimeout(r, 5000))]);
        if (child.exitCode === null) child.kill("SIGKILL");
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}
