-- V0033__gsp_generations
-- Creates gsp_generations: the IRN or e-way bill of a bill being generated
-- at the GST provider now, one row per bill and document while the request
-- is out. A process writes its row (in a short transaction of its own)
-- before it sends the request and removes it once the outcome is kept, so
-- that no second request for the same document leaves from any process
-- meanwhile. A row whose process is gone, or that is long past, is taken
-- over by the next generation.

CREATE TABLE IF NOT EXISTS gsp_generations (
    bill_id     TEXT NOT NULL,
    kind        TEXT NOT NULL,                            -- IRN | EWB
    owner_pid   INTEGER NOT NULL,                         -- the process sending the request
    owner_start INTEGER,                                  -- when that process began (clock ticks since boot)
    owner_boot  TEXT,                                     -- the boot the process runs in
    owner_ns    TEXT,                                     -- its process-id namespace
    claimed_at  TEXT NOT NULL,
    PRIMARY KEY (bill_id, kind)
) WITHOUT ROWID;
