// Browser test of the wallet connect panel: a test page (the panel, the provider and the scripted
// wallet) driven in Debian's headless Chromium. Screenshots go to test-results/.
import { join } from 'node:path';
import { resultsDir, runTestPage } from './testPage.mjs';

const test = {
  html: 'wallet-panel.html',
  name: 'wallet connect panel: QR pairing, connected row, recovered key',
  viewport: { width: 480, height: 520 },
};

await runTestPage(test, async (page) => {
  await page.getByText('Connect Wallet', { exact: true }).click({ timeout: 10_000 });
  const qr = page.getByRole('img', { name: 'WalletConnect pairing QR code' });
  await qr.waitFor({ timeout: 10_000 });
  const box = await qr.boundingBox();
  if (!box || Math.round(box.width) !== 200 || Math.round(box.height) !== 200) throw new Error(`QR code is ${JSON.stringify(box)}`);
  const uri = await page.getByLabel('Pairing URI').inputValue();
  if (!uri.startsWith('wc:')) throw new Error(`pairing URI ${uri}`);
  await page.getByText('Waiting for wallet to connect...').waitFor({ timeout: 5000 });
  await page.screenshot({ path: join(resultsDir, 'wallet-panel-pairing.png') });
  await page.evaluate(() => window.__approvePairing());
  await page.getByText('Disconnect', { exact: true }).waitFor({ timeout: 10_000 });
  await page.locator('.key-line').waitFor({ timeout: 10_000 });
  const key = await page.locator('.key-line').textContent();
  if (!/^Owner key \(recovered\): 0[23][0-9a-f]{64}$/.test(key ?? '')) throw new Error(`key line ${key}`);
  await page.screenshot({ path: join(resultsDir, 'wallet-panel-connected.png') });
});
