import type { Transport } from "../lib/bridge";

/** A transport that answers every command with the given raw reply, recording the calls. */
export function fakeTransport(
  reply: (cmd: string, args: object) => unknown,
  name: Transport["name"] = "window",
): Transport & { calls: [string, object][] } {
  const calls: [string, object][] = [];
  return {
    name,
    calls,
    async send(cmd, args) {
      calls.push([cmd, args]);
      return reply(cmd, args);
    },
  };
}

/** Replies ok with the value the table holds for the command, else "Command … not found". */
export function tableTransport(table: Record<string, (args: any) => unknown>, name: Transport["name"] = "window") {
  return fakeTransport((cmd, args) => {
    const fn = table[cmd];
    if (!fn) return { ok: false, error: `Command ${cmd} not found` };
    try {
      return { ok: true, value: fn(args) ?? null };
    } catch (e) {
      return { ok: false, error: e };
    }
  }, name);
}
