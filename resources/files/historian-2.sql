-- Reading part of a job by time (a day, an hour of it) goes by this index rather than through
-- the whole job.
CREATE INDEX records_job_at ON historian.records (job_id, at);

-- Each version of a job's header (a header message whose text or versions differ from the one
-- before it) with the time it took effect: that of the first record after it.
CREATE VIEW historian.header_versions AS
SELECT v.job_id, v.seq, v.text, v.firmware, v.fpga, v.received,
       (SELECT r.at FROM historian.records r
         WHERE r.job_id = v.job_id AND r.seq > v.seq ORDER BY r.seq LIMIT 1) AS took_effect
  FROM (SELECT h.*,
               lag(h.text || h.firmware || '/' || h.fpga) OVER (PARTITION BY h.job_id ORDER BY h.seq)
                   AS before
          FROM historian.headers h) v
 WHERE v.before IS DISTINCT FROM v.text || v.firmware || '/' || v.fpga;
