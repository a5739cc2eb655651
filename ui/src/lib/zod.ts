// The page's one entry to the schema library. The window's security policy
// forbids eval, and the library decides whether to compile validators when
// a schema is built, so this switch must run before any schema exists:
// schema modules import `z` from here, never from "zod" directly.
import { z } from "zod";

z.config({ jitless: true });

export { z };
