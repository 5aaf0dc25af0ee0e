export { default } from '../../wordlist/WordList';
