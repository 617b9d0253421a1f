import 'quorv/worker';
