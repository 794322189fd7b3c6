// Run by account-service-polling.sh for one service: DEVICES simulated devices (two per account,
// each account with 5 websites and 2 programs) load both lists once a minute with the tag of the
// list they hold, spread evenly over the minute, for DURATION seconds. Prints the rate held, the
// answers' latency and statuses, and the CPU and memory of the service (and of the database
// server, when given its process id).
//   node account-service-polling.mjs URL SEED_COMMAND... (the seed SQL goes to its standard input)
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import http from 'node:http';

const [url, ...seedCommand] = process.argv.slice(2);
const devices = Number(process.env.DEVICES ?? 10000);
const duration = Number(process.env.DURATION ?? 60);
const servicePid = Number(process.env.SERVICE_PID);
const databasePid = process.env.DATABASE_PID ? Number(process.env.DATABASE_PID) : null;
const postgres = seedCommand[0] === 'psql';

// Accounts, sessions and lists written straight into the database: signing up 5,000 accounts
// through the service would take its sign-up limit and an Argon2id hash each.
function seed() {
  const accounts = Math.ceil(devices / 2);
  const now = Math.floor(Date.now() / 1000);
  const bytes = (hex) => (postgres ? `'\\x${hex}'::bytea` : `X'${hex}'`);
  const tokens = [];
  const lines = ['BEGIN;'];
  const insert = (table, columns, rows) => {
    for (let i = 0; i < rows.length; i += 500) {
      lines.push(`INSERT INTO ${table} (${columns}) VALUES ${rows.slice(i, i + 500).join(',')};`);
    }
  };
  const users = [];
  const sessions = [];
  const websites = [];
  const software = [];
  for (let user = 1; user <= accounts; user++) {
    users.push(`('Device ${user}', 'device${user}@example.com', 'unused', ${now}, ${now})`);
    for (let device = 0; device < 2 && tokens.length < devices; device++) {
      const token = randomBytes(32).toString('base64url');
      tokens.push(token);
      const hash = createHash('sha256').update(token).digest('hex');
      sessions.push(`(${bytes(hash)}, ${user}, ${now}, ${now + 86400})`);
    }
    for (let i = 1; i <= 5; i++) websites.push(`(${user}, 'site${i}.example.com', '09:00', '17:00', ${now})`);
    for (let i = 1; i <= 2; i++) software.push(`(${user}, 'game${i}.exe', '20:00', '23:00', ${now})`);
  }
  insert('users', 'name, email, password_hash, created_at, updated_at', users);
  insert('sessions', 'token_hash, user_id, created_at, expires_at', sessions);
  insert('website_blocks', 'user_id, website_url, start_time, end_time, created_at', websites);
  insert('software_blocks', 'user_id, software_process_name, start_time, end_time, created_at', software);
  lines.push('COMMIT;');
  execFileSync(seedCommand[0], seedCommand.slice(1), { input: lines.join('\n'), stdio: ['pipe', 'ignore', 'inherit'] });
  return tokens;
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });
function get(path, token, tag) {
  return new Promise((resolve) => {
    const started = performance.now();
    const headers = { Authorization: `Bearer ${token}`, ...(tag ? { 'If-None-Match': tag } : {}) };
    const request = http.get(`${url}${path}`, { agent, headers }, (answer) => {
      answer.resume();
      answer.on('end', () =>
        resolve({ status: answer.statusCode, tag: answer.headers.etag, ms: performance.now() - started }),
      );
    });
    request.on('error', () => resolve({ status: 'error', ms: performance.now() - started }));
  });
}

// CPU seconds of a process and its children that are still running (PostgreSQL's backends).
function cpuSeconds(pid, withChildren) {
  const ticks = (p) => {
    try {
      const fields = readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ');
      return Number(fields[11]) + Number(fields[12]);
    } catch {
      return 0;
    }
  };
  let total = ticks(pid);
  if (withChildren) {
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const fields = readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ');
        if (Number(fields[1]) === pid) total += ticks(entry);
      } catch {}
    }
  }
  return total / 100;
}
const memory = (pid, field) =>
  Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+)`, 'm'))[1]) / 1024;

const tokens = seed();
// Each device first loads both lists in full, as a page does at sign-in.
const polls = tokens.flatMap((token) => ['/website', '/software'].map((path) => ({ token, path, tag: '' })));
for (let i = 0; i < polls.length; i += 64) {
  await Promise.all(
    polls.slice(i, i + 64).map(async (poll) => {
      poll.tag = (await get(poll.path, poll.token)).tag;
    }),
  );
}

const rate = polls.length / 60;
const statuses = {};
const latencies = [];
const cpuBefore = [cpuSeconds(servicePid, false), databasePid ? cpuSeconds(databasePid, true) : 0];
const started = performance.now();
let sent = 0;
const pending = new Set();
while (performance.now() - started < duration * 1000) {
  const due = Math.floor(((performance.now() - started) / 1000) * rate);
  for (; sent < due; sent++) {
    const poll = polls[sent % polls.length];
    const request = get(poll.path, poll.token, poll.tag).then((answer) => {
      statuses[answer.status] = (statuses[answer.status] ?? 0) + 1;
      latencies.push(answer.ms);
      pending.delete(request);
    });
    pending.add(request);
  }
  await new Promise((resolve) => setTimeout(resolve, 5));
}
await Promise.all(pending);
const elapsed = (performance.now() - started) / 1000;
const cpu = [cpuSeconds(servicePid, false) - cpuBefore[0], databasePid ? cpuSeconds(databasePid, true) - cpuBefore[1] : 0];
latencies.sort((a, b) => a - b);
const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))].toFixed(1);
console.log(
  `  ${devices} devices, both lists a minute: asked ${rate.toFixed(0)} req/s, held ${(latencies.length / elapsed).toFixed(0)} req/s` +
    `   p50 ${at(0.5)} ms p99 ${at(0.99)} ms   answers ${JSON.stringify(statuses)}`,
);
console.log(
  `  service CPU ${((cpu[0] / elapsed) * 100).toFixed(1)}% of a core, RSS ${memory(servicePid, 'VmRSS').toFixed(1)} MiB (peak ${memory(servicePid, 'VmHWM').toFixed(1)} MiB)` +
    (databasePid ? `   PostgreSQL CPU ${((cpu[1] / elapsed) * 100).toFixed(1)}% of a core` : ''),
);
agent.destroy();
