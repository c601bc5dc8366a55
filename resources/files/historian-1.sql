-- The office historian's tables (schema historian): every site's jobs, each version of a job's
-- header, its records and its comments. Rows are keyed by the job and the message's position in
-- the site relay's stream (seq), so a message that arrives twice is stored once.

-- A job: a site (its logger's serial number) and the moment the site's job began.
CREATE TABLE historian.jobs (
    id            bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    serial        text NOT NULL,
    site_start_us bigint NOT NULL,  -- the site's clock, microseconds since 1970
    job_type      integer,          -- of the newest header
    first_at      timestamp,        -- the earliest and latest record, the site's wall-clock time
    last_at       timestamp,
    records       bigint NOT NULL DEFAULT 0,
    comments      bigint NOT NULL DEFAULT 0,
    received      timestamptz NOT NULL DEFAULT now(),
    UNIQUE (serial, site_start_us)
);

-- Every header message of a job, as the relay sent it (the data server's header text).
CREATE TABLE historian.headers (
    job_id   bigint NOT NULL REFERENCES historian.jobs (id),
    seq      bigint NOT NULL,
    text     text NOT NULL,
    firmware text NOT NULL DEFAULT '',
    fpga     text NOT NULL DEFAULT '',
    received timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (job_id, seq)
);

-- One row per record: its wall-clock time as the site wrote it and its values in column order.
CREATE TABLE historian.records (
    job_id bigint NOT NULL,
    seq    bigint NOT NULL,
    at     timestamp NOT NULL,
    vals   float8[] NOT NULL,
    PRIMARY KEY (job_id, seq)
);

CREATE TABLE historian.comments (
    job_id bigint NOT NULL REFERENCES historian.jobs (id),
    seq    bigint NOT NULL,
    text   text NOT NULL,
    PRIMARY KEY (job_id, seq)
);
