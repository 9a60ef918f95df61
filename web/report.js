// The report beside the image: rastinfo's lines for the file, each
// problem and each band whose recorded size is wrong marked, the verdict on
// top.
import { ui } from './dom.js';

export function showReport(entry) {
  ui.report.textContent = '';
  ui.verdict.textContent = '';
  if (!entry.report) {
    ui.report.textContent = `file: ${entry.name}\n${entry.problem}\n`;
    return;
  }
  const verdict = entry.report.lines.find(([k]) => k === 'verdict');
  if (verdict) {
    ui.verdict.textContent = `Verdict: ${verdict[1]}`;
    ui.verdict.className = `verdict ${entry.report.consistent ? 'ok' : 'bad'}`;
  }
  const bad = new Set((entry.report.bands || []).filter((b) => b.checked && !b.matches).map((b) => `band ${b.index}`));
  const lines = [['file', entry.name], ...entry.report.lines];
  for (const [key, value] of lines) {
    const span = document.createElement('span');
    span.textContent = `${key}: ${value}\n`;
    if (key === 'verdict') span.className = entry.report.consistent ? 'ok' : 'bad';
    if (key.startsWith('problem ')) span.className = 'bad';
    if (bad.has(key)) span.className = 'bad';
    ui.report.append(span);
  }
}
