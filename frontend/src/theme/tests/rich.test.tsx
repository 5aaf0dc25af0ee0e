import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../ipc', () => ({ invoke: () => Promise.reject('not in a page') }));

const { i18n } = await import('../i18n');
const { RichText } = await import('../i18n/rich');

i18n.addResource('nb', 'translation', 'test.rich', 'Les <1>vilkårene</1>, <b>{{navn}}</b><script>alert(1)</script>, og <konto>kontoen din</konto>.');
i18n.addResource('nb', 'translation', 'test.count_one', '<b>{{count}}</b> ord fra {{hvem}}');
i18n.addResource('nb', 'translation', 'test.count_other', '<b>{{count}}</b> ord fra {{hvem}}, mange');

afterEach(async () => {
  await act(() => i18n.changeLanguage('nb'));
});

const link = (children: React.ReactNode) => <a href="#/innstillinger/konto">{children}</a>;

describe('texts with tags', () => {
  it.each([
    ['a tag in a variable', '<img src=x onerror=alert(1)>'],
    ['markup of a known tag in a variable', '<kbd>Ctrl</kbd><b>fet</b>'],
    ['a lookalike of the variable markers', '\uE000key\uE001 & <script>'],
  ])('%s is shown as text', (_, value) => {
    const { container } = render(<RichText k="kvisl_common.ready.text" values={{ key: value }} tags={{ kbd: <kbd className="keycap" /> }} />);
    expect(container.querySelectorAll('kbd')).toHaveLength(1);
    expect(container.querySelector('kbd')!.textContent).toBe(value);
    expect(container.querySelector('img, script, b')).toBeNull();
    expect(container.textContent).toBe(`Hold ${value} for å snakke.`);
  });

  it("makes elements of the caller's tags only, whatever the text holds", () => {
    const { container } = render(
      <RichText k="test.rich" values={{ navn: '<i>Ola</i>' }} tags={{ 1: <em className="vilkar" />, b: <strong />, konto: link }} />,
    );
    expect(container.innerHTML).toBe(
      'Les <em class="vilkar">vilkårene</em>, <strong>&lt;i&gt;Ola&lt;/i&gt;</strong>alert(1), og <a href="#/innstillinger/konto">kontoen din</a>.',
    );
  });

  it('chooses the plural form by the count and follows the language', async () => {
    const view = render(<RichText k="test.count" values={{ count: 1, hvem: 'deg' }} tags={{ b: <b /> }} />);
    expect(view.container.innerHTML).toBe('<b>1</b> ord fra deg');
    view.rerender(<RichText k="test.count" values={{ count: 4, hvem: 'deg' }} tags={{ b: <b /> }} />);
    expect(view.container.innerHTML).toBe('<b>4</b> ord fra deg, mange');
    view.rerender(<RichText k="kvisl_common.ready.text" values={{ key: 'Alt' }} tags={{ kbd: <kbd /> }} />);
    await act(() => i18n.changeLanguage('en'));
    expect(view.container.innerHTML).toBe('Hold <kbd>Alt</kbd> to speak.');
  });
});
