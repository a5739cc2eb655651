// Outside services on loopback for the browser tests: a test certificate
// authority with a certificate for 127.0.0.1, an HTTPS stub that records
// what it was sent, and a mail server (python3-aiosmtpd) that keeps every
// message it is given. Each writes only inside the folder it is handed.

import { execFileSync, spawn, spawnSync, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import type { IncomingMessage } from "node:http";
import { createServer } from "node:https";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const HERE = dirname(fileURLToPath(import.meta.url));

/** A test CA (`ca.pem`) and a certificate for 127.0.0.1 signed by it (`server.pem`, `server.key`) in `dir`. */
export function makeCerts(dir: string): { ca: string; cert: string; key: string } {
  const run = (args: string[]) => execFileSync("openssl", args, { cwd: dir, stdio: "ignore" });
  run(["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "ca.key"]);
  run(["req", "-x509", "-new", "-key", "ca.key", "-days", "2", "-subj", "/CN=test-ca", "-out", "ca.pem",
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"]);
  run(["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "server.key"]);
  run(["req", "-new", "-key", "server.key", "-subj", "/CN=localhost", "-out", "server.csr"]);
  writeFileSync(join(dir, "server.ext"), "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  run(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
    "-extfile", "server.ext", "-out", "server.pem"]);
  return { ca: join(dir, "ca.pem"), cert: join(dir, "server.pem"), key: join(dir, "server.key") };
}

export interface StubRequest {
  method: string;
  path: string;
  headers: IncomingMessage["headers"];
  body: string;
}

export type StubReply = { status?: number; json: unknown };

/**
 * An HTTPS server on 127.0.0.1 with the given certificate: every request is
 * recorded in `seen`, and `reply` answers it (JSON).
 */
export async function startHttpsStub(certs: { cert: string; key: string }, reply: (req: StubRequest) => StubReply) {
  const seen: StubRequest[] = [];
  const server = createServer({ key: readFileSync(certs.key), cert: readFileSync(certs.cert) }, (req, res) => {
    let body = "";
    req.on("data", (d) => (body += String(d)));
    req.on("end", () => {
      const r: StubRequest = { method: req.method ?? "", path: req.url ?? "", headers: req.headers, body };
      seen.push(r);
      const out = reply(r);
      res.statusCode = out.status ?? 200;
      res.setHeader("Content-Type", "application/json");
      res.end(JSON.stringify(out.json));
    });
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const port = (server.address() as { port: number }).port;
  return {
    base: `https://127.0.0.1:${port}`,
    seen,
    close: () => new Promise<void>((r) => server.close(() => r())),
  };
}

/** Debian's own interpreter carries python3-aiosmtpd; a python3 earlier on PATH may not. */
export const PYTHON = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
export const HAS_SMTP_SERVER = spawnSync(PYTHON, ["-c", "import aiosmtpd"]).status === 0;

export interface CapturedMail {
  mail_from: string;
  rcpt_tos: string[];
  headers: Record<string, string>;
  /** The text of the message's single part. */
  text: string;
}

/**
 * A mail server on 127.0.0.1 without TLS that accepts the given login and
 * keeps each message as a file in `outDir` (the backend tests' fixture).
 */
export async function startMailServer(outDir: string, certs: { cert: string; key: string }, user: string, password: string) {
  const script = resolve(HERE, "../../tests/fixtures/smtp_server.py");
  const child: ChildProcessWithoutNullStreams = spawn(PYTHON, [script, "plain", outDir, certs.cert, certs.key, user, password], {
    stdio: ["pipe", "pipe", "pipe"],
  });
  const port = await new Promise<number>((ok, fail) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += String(d);
      const m = /(\d+)\s*\n/.exec(out);
      if (m) ok(Number(m[1]));
    });
    child.on("exit", (code) => fail(new Error(`mail server exited with ${code}`)));
  });
  return {
    port,
    /** The messages received so far, in order. */
    messages(): CapturedMail[] {
      return readdirSync(outDir)
        .filter((f) => /^\d+\.json$/.test(f))
        .sort((a, b) => parseInt(a) - parseInt(b))
        .map((f) => {
          const m = JSON.parse(readFileSync(join(outDir, f), "utf8"));
          const part = m.parts[0];
          return {
            mail_from: m.mail_from,
            rcpt_tos: m.rcpt_tos,
            headers: m.headers,
            text: Buffer.from(part.payload_b64, "base64").toString(part.charset || "utf8"),
          };
        });
    },
    async stop() {
      if (child.exitCode !== null) return;
      const gone = new Promise((r) => child.once("exit", r));
      child.stdin.end();
      await Promise.race([gone, new Promise((r) => setTimeout(r, 3000))]);
      if (child.exitCode === null) child.kill("SIGTERM");
    },
  };
}
