// The start page's bridge to the back end: command calls are POSTs to the page server, events
// arrive on the window's event stream.
const label = new URLSearchParams(location.search).get('window') || 'main';

// Answers that follow on the event stream, by call id: the calls waiting for one, and answers
// that arrived before their call's reply was read.
const waiting = new Map();
const early = new Map();

function settle(answer, done) {
  if ('err' in answer) done.reject(answer.err);
  else done.resolve(answer.ok);
}

async function invoke(command, args = {}) {
  const response = await fetch('/__kvisla/invoke/' + encodeURIComponent(command), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Kvisla-Window': label },
    body: JSON.stringify(args),
  });
  const answer = await response.json();
  if (!('pending' in answer)) {
    if ('err' in answer) throw answer.err;
    return answer.ok;
  }
  return new Promise((resolve, reject) => {
    const id = answer.pending;
    if (early.has(id)) {
      settle(early.get(id), { resolve, reject });
      early.delete(id);
    } else {
      waiting.set(id, { resolve, reject });
    }
  });
}

function showEvent(name, data) {
  const item = document.createElement('li');
  item.dataset.event = name;
  item.textContent = name + ' ' + data;
  document.getElementById('events').appendChild(item);
}

const stream = new EventSource('/__kvisla/events?window=' + encodeURIComponent(label));
stream.onopen = () => {
  document.getElementById('stream').textContent = 'connected';
  document.body.dataset.stream = 'open';
};
stream.onerror = () => {
  document.getElementById('stream').textContent = 'reconnecting';
  document.body.dataset.stream = 'closed';
};
stream.addEventListener('kvisla://answer', (e) => {
  const answer = JSON.parse(e.data);
  const done = waiting.get(answer.id);
  if (done) {
    waiting.delete(answer.id);
    settle(answer, done);
  } else {
    early.set(answer.id, answer);
  }
});
for (const name of ['window://focus', 'window://blur', 'log://log', 'store://change', 'recording-state-event']) {
  stream.addEventListener(name, (e) => showEvent(name, e.data));
}

invoke('get_windows_microphone_permission_status').then(
  (status) => {
    document.getElementById('microphone').textContent = JSON.stringify(status, null, 2);
    document.body.dataset.command = 'ok';
  },
  (error) => {
    document.getElementById('microphone').textContent = 'error: ' + error;
    document.body.dataset.command = 'err';
  },
);
